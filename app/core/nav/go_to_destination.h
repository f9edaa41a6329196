#pragma once

#include "app/core/nav/nav_destination.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace corvalis {

class AppDependencies;
class ChatRepository;

// Performs a destination from the screen `context`: a shell branch is switched to at the place it was
// left, the display page is gone to, and every other destination's screen is pushed over the shell and
// its rail.
void goToDestination(QWidget* context, NavDestination destination);

// How the Help destination is shown: a sheet over `context`. The app sets it once, where it makes its
// router; until then choosing Help only reaches the log.
void setHelpSheetOpener(std::function<void(QWidget* context)> opener);

// Makes the pages of pushed destinations. The app sets one per built screen at start (app_pages.cpp);
// a destination without one shows the "not available" page.
using PushedPageFactory = std::function<QWidget*(AppDependencies& dependencies)>;
void setPushedPage(NavDestination destination, PushedPageFactory factory);

// The page a pushed destination shows; none for shell branches, the display page and Help.
QWidget* pushedPageFor(NavDestination destination, AppDependencies& dependencies);

// Turns a pasted video address or id into a navigation: the backend resolves it, then the Comments branch
// opens it when its chat is the comment section, the Watch branch otherwise. True when it navigated; false
// for blank input, any failure, or when `context` was no longer shown once the answer came. Never throws.
QCoro::Task<bool> openVideoRouted(QWidget* context, ChatRepository& repository, QString input);

} // namespace corvalis
