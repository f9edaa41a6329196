/*
 * Builds a settings page with one radio button per theme mode and a sign-out button. A click sends
 * the mode to the theme service, and the service's modeChanged signal brings the checked button
 * back in line, so changes made elsewhere show here too. Signing out is a coroutine that ends the
 * Google session first and the cloud session second.
 */
#include "app/app_core/interim_settings_page.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/auth/google_auth.h"
#include "hollin_design/hollin_theme_service.h"
#include "platform/ui/material_icons.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

struct ModeRow {
    hollin::HollinThemeMode mode;
    const char* title;
    const char* subtitle;
};

// The buttons appear in this order. A mode without a row gets no button, and modeButton then
// returns null for it.
constexpr ModeRow kModeRows[] = {
    { hollin::HollinThemeMode::light, "Light", "Clean white background" },
    { hollin::HollinThemeMode::dark, "Dark", "Dark background, easy on the eyes" },
    { hollin::HollinThemeMode::classic, "Classic", "Traditional blue Material style" },
    { hollin::HollinThemeMode::highContrast, "High Contrast", "Maximum contrast for accessibility" },
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    return line;
}

// Rethrows the stored exception to learn its type, trying the cloud error first for its own text.
// The pointer must not be null; both callers pass the exception they are handling at that moment.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const cloud::CloudError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

InterimSettingsPage::InterimSettingsPage(
    SavedPrefsStore& prefs, hollin::HollinThemeService& theme, QWidget* parent)
    : PlaceholderPage(
        QStringLiteral("Settings"), Kind::shellBranch, &prefs, QStringLiteral("/profile"), parent)
    , theme_(theme)
{
    body()->addWidget(divider(this));
    auto* section = new QLabel(QStringLiteral("Appearance"), this);
    section->setObjectName(QStringLiteral("settingsSectionTitle"));
    QFont sectionFont = section->font();
    sectionFont.setPixelSize(14);
    sectionFont.setBold(true);
    section->setFont(sectionFont);
    section->setContentsMargins(16, 16, 16, 8);
    body()->addWidget(section);

    auto* group = new QButtonGroup(this);
    for (const ModeRow& row : kModeRows) {
        // Title and subtitle share one label on two lines, such as "Dark" above "Dark background,
        // easy on the eyes". The separate properties set below keep each part readable on its own.
        auto* button = new QRadioButton(
            QString::fromUtf8(row.title) + QLatin1Char('\n') + QString::fromUtf8(row.subtitle), this);
        button->setObjectName(QStringLiteral("themeMode_") + hollin::modeName(row.mode));
        button->setProperty("modeTitle", QString::fromUtf8(row.title));
        button->setProperty("modeSubtitle", QString::fromUtf8(row.subtitle));
        button->setContentsMargins(16, 4, 16, 4);
        // The group makes the buttons exclusive, so checking one in showMode unchecks the previous
        // one.
        group->addButton(button);
        body()->addWidget(button);
        modes_.append({ row.mode, button });
        const hollin::HollinThemeMode mode = row.mode;
        // Listens to `clicked` and not `toggled`, because setChecked in showMode emits only the
        // latter. An update coming from the service therefore does not call setMode again.
        connect(button, &QRadioButton::clicked, this, [this, mode] {
            try {
                theme_.setMode(mode);
            } catch (const std::exception& error) {
                // The exception stops here, since one must not escape from a slot into Qt's event
                // loop.
                qDebug().noquote() << QStringLiteral("HollinThemeService.setMode failed: ")
                        + QString::fromUtf8(error.what());
            }
        });
    }
    // The signal connected next reports only later changes, so the current mode is shown once by
    // hand.
    showMode(theme_.mode());
    connect(&theme_, &hollin::HollinThemeService::modeChanged, this, &InterimSettingsPage::showMode);

    body()->addSpacing(8);
    body()->addWidget(divider(this));
    auto* signOut
        = new QPushButton(MaterialIcons::icon(QStringLiteral("logout")), QStringLiteral("Sign out"), this);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setFlat(true);
    signOut->setIconSize(QSize(24, 24));
    signOut->setStyleSheet(QStringLiteral("text-align: left; padding: 12px 16px;"));
    signOut_ = signOut;
    body()->addWidget(signOut);
    connect(signOut, &QPushButton::clicked, this, [this] { this->signOut(); });
}

QRadioButton* InterimSettingsPage::modeButton(hollin::HollinThemeMode mode) const
{
    for (const auto& [m, button] : modes_) {
        if (m == mode)
            return button;
    }
    return nullptr;
}

void InterimSettingsPage::showMode(hollin::HollinThemeMode mode)
{
    if (QRadioButton* button = modeButton(mode))
        button->setChecked(true);
}

QCoro::Task<void> InterimSettingsPage::signOut()
{
    // Uses `find` rather than `of`, so a page outside the root application does nothing instead of
    // throwing.
    const AppDependencies* deps = AppDependencies::find(this);
    if (!deps)
        co_return;
    // Copied now: the page goes away with the sign-out.
    QPointer<auth::GoogleAuth> google = deps->platform().googleAuth;
    // Weak pointers in the coroutine's own frame: after the first await neither this page nor the
    // service may still exist. The code below uses only these locals, and `cloudAuth` is tested
    // after the Google step, not before.
    QPointer<cloud::CloudAuth> cloudAuth = deps->platform().cloudAuth;
    // Each step has its own try block, so a failed Google sign-out is logged and the cloud
    // sign-out still runs.
    if (google) {
        try {
            co_await google->signOut();
        } catch (...) {
            qDebug().noquote() << QStringLiteral("GoogleAuth.signOut failed: ")
                    + errorText(std::current_exception());
        }
    }
    // Comes last because the router reacts to the cloud identity's change by sending the user to
    // "/login", away from this page.
    if (cloudAuth) {
        try {
            co_await cloudAuth->signOut();
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Cloud sign-out failed: ")
                    + errorText(std::current_exception());
        }
    }
}

} // namespace corvalis
