#pragma once

#include <QPointer>
#include <QWidget>

namespace corvalis {

// "Only while the screen is still shown", after every wait:
//
//     QPointer<QWidget> self(this);
//     const auto answer = co_await something();
//     if (!isShown(self))
//         co_return;
//
// True while the widget exists and its window is shown. A page the router dropped and the content of a
// sheet or dialog that closed leave their window at once (before they are deleted), so they read as not
// shown; a page of an inactive shell branch or under a pushed page is still shown, as it keeps its state.
bool isShown(const QWidget* widget);

template <typename T> bool isShown(const QPointer<T>& widget)
{
    return isShown(static_cast<const QWidget*>(widget.data()));
}

} // namespace corvalis
