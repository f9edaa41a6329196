#include "platform/router/current_page_stack.h"

#include <QLayout>

namespace corvalis {

CurrentPageStack::CurrentPageStack(QWidget* parent)
    : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

namespace {

// The layout's item, not the widget: it applies the page's size policy and its own minimum and maximum.
QLayoutItem* shownItem(const QStackedWidget& stack)
{
    const int index = stack.currentIndex();
    return index >= 0 && stack.layout() ? stack.layout()->itemAt(index) : nullptr;
}

QSize withFrame(const QStackedWidget& stack, QSize size)
{
    const int frame = 2 * stack.frameWidth();
    return size + QSize(frame, frame);
}

} // namespace

QSize CurrentPageStack::sizeHint() const
{
    const QLayoutItem* item = shownItem(*this);
    return item ? withFrame(*this, item->sizeHint()) : QStackedWidget::sizeHint();
}

QSize CurrentPageStack::minimumSizeHint() const
{
    const QLayoutItem* item = shownItem(*this);
    return item ? withFrame(*this, item->minimumSize()) : QStackedWidget::minimumSizeHint();
}

} // namespace corvalis
