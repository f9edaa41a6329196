/*
 * Shows what the router resolved, using nested stacks. The view's own stack has base_ at index 0
 * and pushed pages from index 1, so the page count tells whether anything is pushed.
 * showResolution() switches base_ between the route holder, the shell and the error page, dropping
 * the layers not needed; a page is kept only while its index and key stay the same. Each change of
 * pages runs under a SwitchHold, which keeps the size hints steady until the change is complete. A
 * filter on the application handles Escape and the mouse's back button while pages are pushed.
 */
#include "platform/router/router_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Hidden and out of the window at once, deleted once control is back in the event loop: the page may
// be the one whose button asked for the navigation.
void discard(QWidget* widget)
{
    // Callers pass guarded pointers without checking them, and these are null when no page was
    // built or it has been deleted.
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QWidget* newHolder(QWidget* parent = nullptr)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

QString keyOf(const Route& route, const RouteLocation& location)
{
    return route.pageKey ? route.pageKey(location) : route.path;
}

QWidget* build(const Route& route, const RouteLocation& location)
{
    QWidget* page = route.build ? route.build(location) : nullptr;
    // An empty widget stands in when there is no builder or it returns null, so callers can add
    // the result unchecked.
    return page ? page : new QWidget;
}

} // namespace

RouterView::RouterView(Router& router, QWidget* parent)
    : CurrentPageStack(parent)
    , router_(&router)
{
    base_ = new CurrentPageStack(this);
    // Has to be added first: index 0 is taken as the bottom layer wherever pushed pages are
    // counted.
    addWidget(base_);
    routeHolder_ = newHolder();
    base_->addWidget(routeHolder_);

    errorPage_ = newHolder();
    errorPage_->setObjectName(QStringLiteral("routerErrorPage"));
    errorLabel_ = new QLabel(errorPage_);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorPage_->layout()->addWidget(errorLabel_);
    base_->addWidget(errorPage_);

    // Has to come last: the router may call showResolution() at once, which needs the holders and
    // the error label.
    router.attach(this);
}

RouterView::~RouterView()
{
    if (watchingBackKeys_)
        qApp->removeEventFilter(this);
}

QWidget* RouterView::currentPage() const
{
    if (count() > 1)
        return widget(count() - 1);
    QWidget* shown = base_->currentWidget();
    if (shown == routeHolder_)
        return routePage_;
    if (shown == errorPage_)
        return errorPage_;
    if (shell_ && shown == shell_ && branches_)
        return branchPages_.value(branches_->currentIndex());
    return nullptr;
}

void RouterView::showResolution(const Router::Resolution& resolution)
{
    // Lives until the function returns, so dropping the old layer, building the page and switching
    // to it all count as one change.
    const SwitchHold hold(*this);
    if (!resolution.error.isEmpty())
        showError(resolution.error);
    else if (resolution.routeIndex >= 0)
        showRoutePage(resolution);
    else
        showBranchPage(resolution);
}

void RouterView::pushPage(QWidget* page)
{
    const SwitchHold hold(*this);
    addWidget(page);
    setCurrentWidget(page);
    followBackKeys();
}

void RouterView::popPage()
{
    if (count() <= 1)
        return;
    const SwitchHold hold(*this);
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    discard(top);
    // The count has already gone down: with two pages pushed it falls from 3 to 2, and index 1,
    // the older page, is shown. With one pushed, index 0 brings back the bottom layer.
    setCurrentIndex(count() - 1);
    followBackKeys();
}

QWidget* RouterView::topPushedPage() const { return count() > 1 ? widget(count() - 1) : nullptr; }

void RouterView::backFromTopPage()
{
    QWidget* top = topPushedPage();
    if (!top)
        return;
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        // Visibility is judged relative to the page, so a back control in a hidden part of it is
        // passed over.
        if (button->property(Router::kBackControlProperty).toBool() && button->isVisibleTo(top)
            && button->isEnabled()) {
            // The click may close the page, so neither the page nor the button is touched
            // afterwards.
            button->click();
            return;
        }
    }
    popPage();
}

// Seen at the application, only while a page is pushed: the mouse's back button goes to the control under the
// pointer, which may take every press (a list does); an Escape is seen at each step up from the focused
// control, so one that a control of the page takes for itself never leaves the page; and an Escape with
// the focus nowhere goes to the window.
void RouterView::followBackKeys()
{
    const bool wanted = pushedCount() > 0;
    // Called after each push and pop, but the filter changes only between none pushed and some
    // pushed; a second page does not install it again.
    if (wanted == watchingBackKeys_)
        return;
    watchingBackKeys_ = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool RouterView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt reports the second press of a quick pair as a double click, which has to count as another
    // step back.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (type != QEvent::KeyPress && !press)
        return CurrentPageStack::eventFilter(watched, event);
    QWidget* top = topPushedPage();
    auto* target = qobject_cast<QWidget*>(watched);
    if (!top || !target || !top->isVisible())
        return CurrentPageStack::eventFilter(watched, event);
    // isAncestorOf() stays within one window, so a dialog is not part of the page even when the
    // page is its parent.
    const bool onTop = target == top || top->isAncestorOf(target);
    if (press) {
        if (onTop && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
            backFromTopPage();
            return true;
        }
        return CurrentPageStack::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A held Escape leaves one page at most, since repeats are ignored. Escape with Shift, Ctrl or
    // the like passes through; the keypad flag alone does not matter.
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat()
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return CurrentPageStack::eventFilter(watched, event);
    // At the page itself: no control inside it took the key. At the window: nothing has the focus, so no
    // sheet or dialog is open over the page either (they hold the focus while open).
    const bool reachedPage = target == top;
    const bool toWindow = target == window() && !QApplication::focusWidget();
    if (reachedPage || toWindow) {
        backFromTopPage();
        return true;
    }
    return CurrentPageStack::eventFilter(watched, event);
}

void RouterView::closePushedPages()
{
    // Pops directly instead of pressing back controls, so navigation is not stopped by a page that
    // would ask first.
    while (count() > 1)
        popPage();
}

void RouterView::showRoutePage(const Router::Resolution& resolution)
{
    const Route& route = router_->config().routes[resolution.routeIndex];
    const QString key = keyOf(route, resolution.location);
    dropShell();
    // The index is compared too, because two routes may give the same key.
    if (!routePage_ || routeIndex_ != resolution.routeIndex || routeKey_ != key) {
        QWidget* page = build(route, resolution.location);
        // The old page leaves the holder after the new one is built but before it is added, so the
        // layout never holds both.
        dropRoutePage();
        routeHolder_->layout()->addWidget(page);
        routePage_ = page;
        routeIndex_ = resolution.routeIndex;
        routeKey_ = key;
    }
    base_->setCurrentWidget(routeHolder_);
}

void RouterView::showBranchPage(const Router::Resolution& resolution)
{
    const int index = resolution.branchIndex;
    const Route& branch = router_->config().shell.branches[index];
    const QString key = keyOf(branch, resolution.location);
    dropRoutePage();
    ensureShell();
    // A branch's page is built on its first visit. Without a key function, going from "?video=1"
    // to "?video=2" on the same path keeps it.
    if (!branchPages_[index] || branchKeys_[index] != key) {
        QWidget* page = build(branch, resolution.location);
        discard(branchPages_[index]);
        branchHolders_[index]->layout()->addWidget(page);
        branchPages_[index] = page;
        branchKeys_[index] = key;
    }
    branches_->setCurrentIndex(index);
    base_->setCurrentWidget(shell_);
}

void RouterView::showError(const QString& error)
{
    dropShell();
    dropRoutePage();
    errorLabel_->setText(error);
    base_->setCurrentWidget(errorPage_);
}

void RouterView::ensureShell()
{
    if (shell_)
        return;
    const ShellRoutes& shell = router_->config().shell;
    branches_ = new CurrentPageStack;
    branches_->setObjectName(QStringLiteral("routerBranches"));
    for (qsizetype i = 0; i < shell.branches.size(); ++i) {
        branchHolders_.append(newHolder());
        branches_->addWidget(branchHolders_.last());
        // Empty entries keep the three lists in step with the configured branches, so a branch
        // index is valid in each before its page exists.
        branchPages_.append(nullptr);
        branchKeys_.append(QString());
    }
    QWidget* frame = shell.frame ? shell.frame(branches_, *router_) : nullptr;
    shell_ = frame ? frame : branches_;
    base_->addWidget(shell_);
}

void RouterView::dropShell()
{
    if (!shell_)
        return;
    base_->removeWidget(shell_);
    discard(shell_);
    shell_ = nullptr;
    branches_ = nullptr;
    // The lists own nothing: holders and pages are children of the container and are deleted along
    // with it.
    branchHolders_.clear();
    branchPages_.clear();
    branchKeys_.clear();
}

void RouterView::dropRoutePage()
{
    discard(routePage_);
    routePage_ = nullptr;
    routeIndex_ = -1;
    routeKey_.clear();
}

} // namespace corvalis

#include "moc_router_view.cpp"
