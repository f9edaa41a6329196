#pragma once

#include "app/core/nav/placeholder_page.h"
#include "hollin_design/hollin_theme_mode.h"

#include <QList>

#include <QCoroTask>

class QAbstractButton;
class QRadioButton;

namespace hollin {
class HollinThemeService;
}

namespace corvalis {

class SavedPrefsStore;

// The "/profile" branch until the full profile screen is part of the build: the look chooser and
// signing out, then the note that the rest is not available yet.
class InterimSettingsPage : public PlaceholderPage {
    Q_OBJECT
public:
    InterimSettingsPage(SavedPrefsStore& prefs, hollin::HollinThemeService& theme, QWidget* parent = nullptr);

    QRadioButton* modeButton(hollin::HollinThemeMode mode) const;
    QAbstractButton* signOutButton() const { return signOut_; }

    // Google's desktop sign-in first, then the cloud identity; the router then leads to the login screen.
    QCoro::Task<void> signOut();

private:
    void showMode(hollin::HollinThemeMode mode);

    hollin::HollinThemeService& theme_;
    QList<QPair<hollin::HollinThemeMode, QRadioButton*>> modes_;
    QAbstractButton* signOut_ = nullptr;
};

} // namespace corvalis
