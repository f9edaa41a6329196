#include "app/features/profile/list_tile.h"

#include "platform/ui/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvalis {

namespace {

constexpr int kIconSize = 24;

} // namespace

ListTile::ListTile(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("listTile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 8, 16, 8);
    row_->setSpacing(16);

    icon_ = new QLabel(this);
    icon_->setFixedSize(kIconSize, kIconSize);
    icon_->hide();
    row_->addWidget(icon_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("listTileTitle"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setObjectName(QStringLiteral("listTileSubtitle"));
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPixelSize(13);
    subtitle_->setFont(subtitleFont);
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(!subtitle.isEmpty());
    muteSubtitle();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);

    chevron_ = new QLabel(this);
    chevron_->setFixedSize(kIconSize, kIconSize);
    chevron_->setPixmap(MaterialIcons::icon(QStringLiteral("chevron_right")).pixmap(kIconSize, kIconSize));
    chevron_->hide();
    row_->addWidget(chevron_);
}

void ListTile::setIcon(const QString& iconName, const QColor& colour)
{
    iconName_ = iconName;
    iconColour_ = colour;
    paintIcon();
    icon_->show();
}

void ListTile::paintIcon()
{
    if (iconName_.isEmpty())
        return;
    const QIcon icon = iconColour_.isValid() ? MaterialIcons::icon(iconName_, iconColour_)
                                             : MaterialIcons::icon(iconName_);
    icon_->setPixmap(icon.pixmap(kIconSize, kIconSize));
}

void ListTile::muteSubtitle()
{
    QPalette muted = subtitle_->palette();
    muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    subtitle_->setPalette(muted);
}

void ListTile::setLeading(QWidget* widget)
{
    widget->setParent(this);
    row_->insertWidget(0, widget);
}

void ListTile::setTrailing(QWidget* widget)
{
    if (trailing_)
        delete trailing_;
    trailing_ = widget;
    widget->setParent(this);
    row_->insertWidget(row_->indexOf(chevron_), widget);
}

void ListTile::setChevron(bool shown) { chevron_->setVisible(shown); }

bool ListTile::hasChevron() const { return !chevron_->isHidden(); }

void ListTile::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QSize ListTile::sizeHint() const { return row_->sizeHint(); }

void ListTile::paintEvent(QPaintEvent*)
{
    if (!hovered_ && !isDown() && !hasFocus())
        return;
    QPainter painter(this);
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(isDown() ? 0.12f : 0.06f);
    painter.fillRect(rect(), wash);
}

void ListTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        muteSubtitle();
        paintIcon();
        chevron_->setPixmap(
            MaterialIcons::icon(QStringLiteral("chevron_right")).pixmap(kIconSize, kIconSize));
    }
}

void ListTile::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ListTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = label->font();
    font.setPixelSize(14);
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(16, 12, 16, 4);
    return label;
}

namespace {

// A hairline in the text colour at 12 %, taken from the palette whenever it paints, so it follows the look.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("listDivider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.12f);
        painter.fillRect(rect(), colour);
    }
};

} // namespace

QWidget* listDivider(QWidget* parent) { return new Divider(parent); }

} // namespace corvalis
