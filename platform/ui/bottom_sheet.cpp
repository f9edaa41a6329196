#include "platform/ui/bottom_sheet.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvalis {

namespace {

constexpr int kMaxSheetWidth = 640;
// The handle, 32 × 4, centred 22 below the sheet's top edge, with as much below it.
constexpr int kHandleAreaHeight = 48;

class DragHandle : public QWidget {
public:
    explicit DragHandle(bool resizes, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("sheetDragHandle"));
        hollin::setFixedHeight(this, kHandleAreaHeight);
        if (resizes)
            setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = hollin::role(hollin::ColourRole::onSurfaceVariant);
        colour.setAlphaF(0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const qreal w = hollin::dpF(32);
        const qreal h = hollin::dpF(4);
        const QRectF pill((width() - w) / 2.0, hollin::dpF(22), w, h);
        painter.drawRoundedRect(pill, h / 2, h / 2);
    }
};

// The content as the sheet holds it: at its own size while the window has room for it, scrolled once the
// window is lower than the content (a 720 px window, a large zoom), so nothing is cut off at the bottom.
// A content that scrolls by itself keeps doing so: it asks for little height and fills what it gets.
class SheetScroll : public QScrollArea {
public:
    explicit SheetScroll(QWidget* content, QWidget* parent)
        : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("sheetScroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setWidget(content);
        setSizePolicy(content->sizePolicy());
    }

    // The content's own wishes, not the scroll area's bounded guess, so a sheet that fits its content
    // still opens at the content's height.
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // A content of fixed size may have no hint of its own, only its bounds.
        return widget()->sizeHint().expandedTo(widget()->minimumSize()).boundedTo(widget()->maximumSize());
    }
    QSize minimumSizeHint() const override
    {
        return widget() ? QSize(widget()->minimumSizeHint().width(), 0) : QScrollArea::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return widget() ? widget()->heightForWidth(width) : QScrollArea::heightForWidth(width);
    }
};

QWidget* newPanel(QWidget* content, bool dragHandle, bool resizes)
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("sheetPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (dragHandle)
        layout->addWidget(new DragHandle(resizes, panel));
    layout->addWidget(new SheetScroll(content, panel), 1);
    layout->addStretch(0); // takes the room a content of fixed height leaves, below it
    return panel;
}

} // namespace

BottomSheet::BottomSheet(QWidget* from, QWidget* content, SheetOptions options)
    : ModalOverlay(from, newPanel(content, options.dragHandle, options.initialFraction.has_value()))
    , content_(content)
    , handle_(panel()->findChild<QWidget*>(QStringLiteral("sheetDragHandle"), Qt::FindDirectChildrenOnly))
    , options_(options)
{
    options_.maxFraction = std::clamp(options_.maxFraction, 0.0, 1.0);
    options_.minFraction = std::clamp(options_.minFraction, 0.0, options_.maxFraction);
    if (options_.initialFraction)
        fraction_ = std::clamp(*options_.initialFraction, options_.minFraction, options_.maxFraction);
    setCornerRadius(options_.cornerRadius);
    if (handle_ && options_.initialFraction)
        handle_->installEventFilter(this);
}

BottomSheet* BottomSheet::of(const QWidget* inside)
{
    for (const QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<const BottomSheet*>(w))
            return const_cast<BottomSheet*>(sheet);
    }
    return nullptr;
}

double BottomSheet::heightFraction() const
{
    return height() > 0 ? double(panel()->height()) / height() : fraction_;
}

void BottomSheet::setHeightFraction(double fraction)
{
    if (!options_.initialFraction)
        return;
    fraction_ = std::clamp(fraction, options_.minFraction, options_.maxFraction);
    layoutPanel();
    update();
}

QRect BottomSheet::panelGeometry() const
{
    const int w = std::min(width(), hollin::dp(kMaxSheetWidth));
    const int maxHeight = qRound(options_.maxFraction * height());
    int h = 0;
    if (options_.initialFraction)
        h = qRound(fraction_ * height());
    else
        h = std::min(panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height(),
            maxHeight);
    return QRect((width() - w) / 2, height() - h, w, h);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == handle_ && height() > 0) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                dragging_ = true;
                dragStartY_ = mouse->globalPosition().y();
                dragStartFraction_ = fraction_;
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                const qreal dy = static_cast<QMouseEvent*>(event)->globalPosition().y() - dragStartY_;
                setHeightFraction(dragStartFraction_ - dy / height());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

QCoro::Task<std::optional<QVariant>> showBottomSheet(QWidget* from, QWidget* content, SheetOptions options)
{
    if (!from) {
        delete content;
        co_return std::nullopt;
    }
    auto* sheet = new BottomSheet(from, content, options);
    sheet->open();
    co_return co_await sheet->result();
}

} // namespace corvalis

#include "moc_bottom_sheet.cpp"
