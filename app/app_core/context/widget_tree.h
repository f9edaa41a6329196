#pragma once

class QWidget;

namespace corvalis {

// The widget's parent, or, for the top of a tree embedded in the zoom layer's scene, the view that shows
// it: the tree as a person sees it, whatever the zoom.
QWidget* hostParent(const QWidget* widget);
// The real window around `widget`, across the zoom layer. Its width is the window's logical width, which
// the app-wide zoom does not change.
QWidget* hostWindow(const QWidget* widget);

} // namespace corvalis
