/*
 * Builds and paints the navigation drawer and carries a click on an entry through to navigation.
 * The visible sections are flattened into one list, and a position in that list identifies an
 * entry everywhere: for the highlight, in the click handlers and in choose(). open() wraps a new
 * drawer in an overlay and remembers the widget it came from; choose() closes that overlay first
 * and then navigates from that widget.
 */
#include "app/core/nav/app_nav_drawer.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/auth/admin_check.h"
#include "app/core/nav/go_to_destination.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvalis {

namespace {

using hollin::role;

// The drawer's panel: the window's full height at its left edge, square towards the edge.
class DrawerOverlay : public ModalOverlay {
public:
    DrawerOverlay(QWidget* from, QWidget* panel)
        : ModalOverlay(from, panel)
    {
        setCornerRadius(16);
    }

protected:
    QRect panelGeometry() const override
    {
        // A window narrower than the drawer is covered completely: at 280 pixels the panel is 280
        // wide, at 1000 it is 304.
        return QRect(0, 0, std::min(AppNavDrawer::kWidth, width()), height());
    }
};

} // namespace

DrawerEntry::DrawerEntry(NavDestination destination, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , destination_(destination)
    , selected_(selected)
{
    setObjectName(QStringLiteral("drawerEntry"));
    // The label is stored as the button's text, which paintEvent() reads back and shortens if
    // needed.
    setText(navInfo(destination).label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DrawerEntry::sizeHint() const { return QSize(AppNavDrawer::kWidth - 24, 56); }

void DrawerEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& s = hollin::HollinThemes::current().colours;
    // At the full width of 304 the pill is 280 wide and 56 high, so its ends are half circles of
    // radius 28. Selection takes precedence over the hover wash.
    const QRect area = rect().adjusted(12, 0, -12, 0);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(area), area.height() / 2.0, area.height() / 2.0);
    if (selected_)
        painter.fillPath(pill, role(s.secondaryContainer));
    else if (underMouse()) {
        QColor wash = role(s.onSurface);
        wash.setAlphaF(0.08);
        painter.fillPath(pill, wash);
    }
    const QColor foreground = selected_ ? role(s.onSecondaryContainer) : role(s.onSurfaceVariant);
    // QRect's centre rounds down: for a height of 56 it is 27, so the icon starts at 16 and leaves
    // 16 pixels above and below.
    const QRect icon(area.left() + 16, area.center().y() - 11, 24, 24);
    navIcon(destination_, foreground).paint(&painter, icon);
    QFont label = font();
    label.setPixelSize(14);
    label.setWeight(selected_ ? QFont::Bold : QFont::Medium);
    painter.setFont(label);
    painter.setPen(selected_ ? role(s.onSecondaryContainer) : role(s.onSurface));
    // With the pill at 12 to 291, the icon ends at 51 and the text starts at 64 with 227 pixels of
    // room. It is shortened to 220, so the ellipsis fits inside.
    painter.drawText(QRect(icon.right() + 13, area.top(), area.right() - icon.right() - 13, area.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(label).elidedText(text(), Qt::ElideRight, area.width() - 60));
}

AppNavDrawer::AppNavDrawer(const QString& path, bool isAdmin, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appNavDrawer"));
    const QList<NavSection> sections = visibleSections(isAdmin);
    for (const NavSection& section : sections)
        flat_.append(section.destinations);
    // The current destination can be missing from the visible sections; selected_ then stays empty
    // and no entry is highlighted.
    if (const auto current = shellDestinationForPath(path)) {
        const int index = int(flat_.indexOf(*current));
        if (index >= 0)
            selected_ = index;
    }

    const auto& s = hollin::HollinThemes::current().colours;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("navScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(28, 16, 16, 8);
    headerRow->setSpacing(10);
    auto* logo = new QLabel(header);
    logo->setPixmap(MaterialIcons::icon(QStringLiteral("forum"), role(s.primary)).pixmap(24, 24));
    headerRow->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Corvalis"), header);
    name->setObjectName(QStringLiteral("drawerTitle"));
    QFont titleFont = name->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    name->setFont(titleFont);
    headerRow->addWidget(name, 1);
    column->addWidget(header);

    // Runs on across sections in the order flat_ was filled. If the first section has three
    // entries, the second one starts at 3.
    int index = 0;
    for (const NavSection& section : sections) {
        auto* title = new QLabel(section.title.toUpper(), content);
        title->setObjectName(QStringLiteral("drawerSectionTitle"));
        QFont small = title->font();
        small.setPixelSize(11);
        small.setBold(true);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        title->setFont(small);
        hollin::setTextRole(title, hollin::ColourRole::primary);
        title->setContentsMargins(28, 14, 16, 6);
        column->addWidget(title);
        for (NavDestination destination : section.destinations) {
            // An empty selected_ compares unequal to every index.
            auto* entry = new DrawerEntry(destination, selected_ == index, content);
            entries_.append(entry);
            column->addWidget(entry);
            // The index is captured by value, because the loop goes on changing it and each entry
            // needs its own.
            connect(entry, &QAbstractButton::clicked, this, [this, index] { choose(index); });
            ++index;
        }
    }
    // Takes up the spare height so that the entries stay together at the top.
    column->addStretch(1);
    scroll->setWidget(content);
}

AppNavDrawer* AppNavDrawer::open(QWidget* from, const QString& path)
{
    if (!from)
        return nullptr;
    const AppDependencies* deps = AppDependencies::find(from);
    auto* drawer = new AppNavDrawer(path, auth::isAdminUser(deps ? deps->platform().cloudAuth : nullptr));
    // Only open() sets this. A drawer constructed directly has no origin, so choosing an entry
    // there does not navigate.
    drawer->from_ = from;
    auto* overlay = new DrawerOverlay(from, drawer);
    overlay->open();
    return drawer;
}

void AppNavDrawer::choose(int index)
{
    if (index < 0 || index >= flat_.size())
        return;
    const NavDestination destination = flat_[index];
    // The destination and the origin are copied to locals because finish() may lead to the
    // drawer's destruction, and no member is touched after it. The guarded pointer also covers an
    // origin that disappears during the closing.
    QPointer<QWidget> from = from_;
    if (ModalOverlay* overlay = ModalOverlay::of(this))
        overlay->finish();
    if (from)
        goToDestination(from, destination);
}

} // namespace corvalis

#include "moc_app_nav_drawer.cpp"
