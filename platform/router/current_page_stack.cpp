#include "platform/router/current_page_stack.h"

#include <algorithm>

namespace corvalis {

CurrentPageStack::CurrentPageStack(QWidget* parent)
    : QStackedWidget(parent)
{
    // Qt leaves a page shown again at the size it had when it was hidden; it gets the room there is now.
    connect(this, &QStackedWidget::currentChanged, this, [this] {
        if (QWidget* page = currentWidget())
            page->setGeometry(contentsRect());
        updateGeometry();
    });
}

namespace {

// What a layout gives a widget, as Qt's own widget items do (size policy, then the widget's own minimum and
// maximum), but asked of the page itself each time: the items keep what they were told until the page's
// parent is laid out again, which a page shown again and just given a new form has not been yet.
QSize minimumOf(const QWidget& page)
{
    const QSizePolicy policy = page.sizePolicy();
    const QSize hint = page.sizeHint();
    const QSize minimumHint = page.minimumSizeHint();
    QSize size(0, 0);
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        size.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                ? minimumHint.width()
                : std::max(hint.width(), minimumHint.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        size.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                ? minimumHint.height()
                : std::max(hint.height(), minimumHint.height()));
    size = size.boundedTo(page.maximumSize());
    if (page.minimumWidth() > 0)
        size.setWidth(page.minimumWidth());
    if (page.minimumHeight() > 0)
        size.setHeight(page.minimumHeight());
    return size.expandedTo(QSize(0, 0));
}

QSize hintOf(const QWidget& page)
{
    const QSizePolicy policy = page.sizePolicy();
    QSize size = page.sizeHint().expandedTo(page.minimumSizeHint());
    size = size.boundedTo(page.maximumSize()).expandedTo(page.minimumSize());
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        size.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored)
        size.setHeight(0);
    return size;
}

QSize withFrame(const QStackedWidget& stack, QSize size)
{
    const int frame = 2 * stack.frameWidth();
    return size + QSize(frame, frame);
}

} // namespace

QSize CurrentPageStack::sizeHint() const
{
    if (holds_ > 0)
        return heldSize_;
    const QWidget* page = currentWidget();
    return page ? withFrame(*this, hintOf(*page)) : QStackedWidget::sizeHint();
}

QSize CurrentPageStack::minimumSizeHint() const
{
    if (holds_ > 0)
        return heldMinimum_;
    const QWidget* page = currentWidget();
    return page ? withFrame(*this, minimumOf(*page)) : QStackedWidget::minimumSizeHint();
}

CurrentPageStack::SwitchHold::SwitchHold(CurrentPageStack& stack)
    : stack_(stack)
{
    if (stack_.holds_++ == 0) {
        stack_.heldSize_ = stack_.sizeHint();
        stack_.heldMinimum_ = stack_.minimumSizeHint();
    }
}

CurrentPageStack::SwitchHold::~SwitchHold()
{
    // The page shown has had the stack's room since it became current (see the constructor).
    if (--stack_.holds_ == 0)
        stack_.updateGeometry();
}

} // namespace corvalis
