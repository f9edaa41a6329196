#pragma once

#include "app/core/nav/nav_destination.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QToolButton;

namespace corvalis {

class AppDependencies;
class Router;
class SectionedRail;

// The shell's frame: from a window width of 760 a sectioned rail beside the shell, pinned open or
// collapsed to icons; below that the shell alone, whose screens offer the navigation drawer instead. The
// width is the window's own, whatever the app-wide zoom. The pinned state is remembered on the device.
class AppScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailMinWindowWidth = 760;
    static constexpr auto kPinnedKey = "crv_nav_pinned";

    AppScaffold(QWidget* shell, Router& router, AppDependencies& dependencies, QWidget* parent = nullptr);
    ~AppScaffold() override;

    bool isPinned() const { return pinned_; }
    bool isRailShown() const;
    SectionedRail* rail() const { return rail_; }
    QToolButton* pinButton() const { return pinButton_; }
    QWidget* shell() const { return shell_; }

    void togglePin();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void updateRailVisibility();
    void updatePinButton();

    QPointer<Router> router_;
    AppDependencies& deps_;
    QWidget* shell_ = nullptr;
    QWidget* railColumn_ = nullptr;
    QFrame* divider_ = nullptr;
    QToolButton* pinButton_ = nullptr;
    SectionedRail* rail_ = nullptr;
    QPointer<QWidget> watchedWindow_;
    bool pinned_ = true;
};

} // namespace corvalis
