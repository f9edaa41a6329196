#pragma once

#include "platform/router/current_page_stack.h"
#include "platform/router/router.h"

#include <QList>
#include <QPointer>
#include <QString>

class QLabel;

namespace corvalis {

// The widget that shows a router's pages; each of its layers asks the window for the room of what it
// shows, not of every page it keeps. Its bottom layer holds either the page of a route outside the
// shell, the shell (its frame around one page holder per branch), or the error page; pushed pages lie
// above it, the newest on top. Pages that leave are hidden, detached from the window and deleted later,
// so that a screen still waiting for something sees it is no longer shown. Escape and the mouse's back
// button on a pushed page leave it the way its back control does (Router::kBackControlProperty).
class RouterView : public CurrentPageStack {
    Q_OBJECT
public:
    // Starts the router when it has not started yet.
    explicit RouterView(Router& router, QWidget* parent = nullptr);
    ~RouterView() override;

    Router* router() const { return router_; }

    // What a person sees: the topmost pushed page, else the route's page, the active branch's page or the
    // error page; none before the first navigation.
    QWidget* currentPage() const;
    int pushedCount() const { return count() - 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Router;

    void showResolution(const Router::Resolution& resolution);
    void pushPage(QWidget* page);
    void popPage();
    void closePushedPages();
    void backFromTopPage();
    QWidget* topPushedPage() const;
    void followBackKeys();

    void showRoutePage(const Router::Resolution& resolution);
    void showBranchPage(const Router::Resolution& resolution);
    void showError(const QString& error);
    void ensureShell();
    void dropShell();
    void dropRoutePage();

    QPointer<Router> router_;
    CurrentPageStack* base_ = nullptr;

    QWidget* routeHolder_ = nullptr;
    QPointer<QWidget> routePage_;
    int routeIndex_ = -1;
    QString routeKey_;

    QPointer<QWidget> shell_; // the frame, or the container when there is no frame
    CurrentPageStack* branches_ = nullptr;
    QList<QWidget*> branchHolders_;
    QList<QPointer<QWidget>> branchPages_;
    QList<QString> branchKeys_;

    QWidget* errorPage_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    bool watchingBackKeys_ = false;
};

} // namespace corvalis
