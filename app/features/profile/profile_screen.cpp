/*
 * Builds the profile page and keeps its rows in step with the stored settings, the theme and the
 * account. build() makes the rows once; the sync methods copy stored values into them, and run
 * again when the store or the theme service signals a change. refresh() does the same for what
 * depends on the account. Editing the key, flipping a switch, importing and signing out are
 * coroutines: the screen may be destroyed while they wait, so they hold a QPointer to it.
 */
#include "app/features/profile/profile_screen.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/auth/admin_check.h"
#include "app/core/auth/google_auth.h"
#include "app/core/consent/write_consent_gate.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/profile/api_key_dialog.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/profile/list_tile.h"
#include "app/features/profile/profile_identity.h"
#include "app/features/social/data/presence_repository.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_update_checker/test_build_toggle.h"
#include "hollin_update_checker/toggle_switch.h"
#include "hollin_update_checker/update_service.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QDebug>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

const QColor kKeySetGreen(0xFF4CAF50);

struct ThemeChoice {
    hollin::HollinThemeMode mode;
    const char* title;
    const char* subtitle;
};

// Row i of themeRows_ is built from entry i here, and syncTheme() relies on that pairing. A look
// added to this table gets its row by itself, while a row appended to themeRows_ by other means
// would run past or shift the pairs.
const ThemeChoice kThemeChoices[] = {
    { hollin::HollinThemeMode::light, "Light", "Clean white background" },
    { hollin::HollinThemeMode::dark, "Dark", "Dark background, easy on the eyes" },
    { hollin::HollinThemeMode::classic, "Classic", "Traditional blue Material style" },
    { hollin::HollinThemeMode::highContrast, "High Contrast", "Maximum contrast for accessibility" },
};

struct LinkRow {
    std::optional<NavDestination> destination; // none: the import row
    const char* title;
    const char* subtitle;
};

// The order here is the order of the rows on the page. Icons are looked up from the destination,
// so only the texts are stored. The entry without a destination becomes the import row, and
// importRow_ can remember just one.
const LinkRow kLinkRows[] = {
    { NavDestination::watchLists, "Watch lists", "Create and manage your saved lists of people" },
    { NavDestination::hiddenUsers, "Hidden users", "People whose messages you’ve hidden everywhere" },
    { NavDestination::ignoredWords, "Ignored words", "Words the topic chips should never suggest" },
    { NavDestination::layoutPresets, "Layout presets",
        "Save dashboard set-ups and auto-load them per channel" },
    { NavDestination::favourites, "Favourite channels", "Quick-connect to a channel’s current live stream" },
    { NavDestination::subscriptions, "My subscriptions", "Jump to a subscribed channel’s live stream" },
    { NavDestination::analytics, "Channel analytics",
        "Rank a channel’s best videos + export a CSV spreadsheet" },
    { NavDestination::friends, "Friends", "Share a code to see when friends are watching" },
    { std::nullopt, "Import lists from another account",
        "Bring watch lists, filters, favourites and your layout from data saved under a different sign-in on "
        "this device" },
    { NavDestination::scheduledMessages, "Scheduled messages",
        "Auto-post messages during a live (e.g. “Remember to like”)" },
};

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Reports the outcome of a coroutine that has waited. It takes the guarded pointer because the
// screen may be gone by then; in that case, or when no host is found, the text is dropped.
void notify(const QPointer<QWidget>& screen, const QString& text)
{
    if (!isShown(screen))
        return;
    if (NoticeHost* host = NoticeHost::of(screen))
        host->show(text);
}

// Puts a switch at the end of the row and passes the row's clicks on to it, so build() needs to
// connect a handler only to the switch. The switch is also the context of the connection, which
// therefore ends with it.
ToggleSwitch* switchFor(ListTile* tile)
{
    auto* control = new ToggleSwitch;
    control->setObjectName(QStringLiteral("profileSwitch"));
    control->setFocusPolicy(Qt::NoFocus);
    tile->setTrailing(control);
    // The whole row toggles, as the switch itself does.
    QObject::connect(tile, &ListTile::clicked, control, [control] { control->click(); });
    return control;
}

} // namespace

ProfileScreen::ProfileScreen(SavedPrefsStore& store, QWidget* parent)
    : ProfileScreen(store, Options(), parent)
{
}

ProfileScreen::ProfileScreen(SavedPrefsStore& store, Options options, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("corvalisPage"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", QStringLiteral("Profile"));
    // The rows must exist before the signals are connected and the sync methods run, as these use
    // the row pointers unchecked. The account part is left to showEvent().
    build();

    hollin::HollinThemeService& theme = hollin::HollinThemeService::instance();
    connect(&theme, &hollin::HollinThemeService::modeChanged, this, &ProfileScreen::syncTheme);
    connect(&store_, &SavedPrefsStore::ownApiKeyChanged, this, &ProfileScreen::syncApiKey);
    connect(&store_, &SavedPrefsStore::writeFeaturesEnabledChanged, this, &ProfileScreen::syncSwitches);
    connect(&store_, &SavedPrefsStore::autoLikeChanged, this, &ProfileScreen::syncSwitches);
    // Other accounts' lists are found by their stored watch lists.
    connect(&store_, &SavedPrefsStore::watchListsChanged, this, &ProfileScreen::refresh);
    syncTheme();
    syncApiKey();
    syncSwitches();
}

ProfileScreen::~ProfileScreen() = default;

// Runs once, from the constructor. Rows are created in the order they appear; several start hidden
// or with an empty subtitle, for refresh() and the sync methods to complete.
void ProfileScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBar(QStringLiteral("Profile"), this);
    QToolButton* menu
        = titleBar_->setLeadingButton(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    connect(
        menu, &QToolButton::clicked, this, [this] { AppNavDrawer::open(this, QStringLiteral("/profile")); });
    QToolButton* help = titleBar_->addIconAction(QStringLiteral("help"), QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("profileHelpButton"));
    connect(help, &QToolButton::clicked, this, [this] { showHelpSheet(this); });
    titleBar_->addAction(new HeaderActions(store_, titleBar_));
    column->addWidget(titleBar_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("profileList"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    // An empty layout that marks the place of the identity row, so refresh() can add the row later
    // without knowing its position in the list.
    identitySlot_ = new QVBoxLayout;
    identitySlot_->setContentsMargins(0, 0, 0, 0);
    list->addLayout(identitySlot_);

    list->addWidget(listDivider(content));
    list->addWidget(sectionTitle(QStringLiteral("Appearance"), content));
    for (const ThemeChoice& choice : kThemeChoices) {
        auto* tile
            = new ListTile(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), content);
        tile->setCheckable(true);
        const hollin::HollinThemeMode mode = choice.mode;
        connect(tile, &ListTile::clicked, this, [this, mode] {
            // A failure is only logged. syncTheme() below reads the mode back from the service, so
            // the rows show the look in force and not the one that was clicked.
            try {
                hollin::HollinThemeService::instance().setMode(mode);
            } catch (const std::exception& error) {
                qDebug().noquote() << "[theme] could not store the look:" << error.what();
            }
            // A click on the current look changes no mode, but did toggle the row.
            syncTheme();
        });
        themeRows_.append(tile);
        list->addWidget(tile);
    }

    list->addWidget(listDivider(content));
    for (const LinkRow& row : kLinkRows) {
        auto* tile = new ListTile(QString::fromUtf8(row.title), QString::fromUtf8(row.subtitle), content);
        tile->setChevron(true);
        if (row.destination) {
            tile->setIcon(navInfo(*row.destination).iconName);
            const NavDestination destination = *row.destination;
            connect(
                tile, &ListTile::clicked, this, [this, destination] { goToDestination(this, destination); });
        } else {
            tile->setIcon(QStringLiteral("import_export"));
            importRow_ = tile;
            // Stays hidden until refresh() finds data of another account in the store.
            tile->hide();
            connect(tile, &ListTile::clicked, this, &ProfileScreen::importFromOtherAccount);
        }
        linkRows_.append(tile);
        list->addWidget(tile);
    }

    list->addWidget(listDivider(content));
    apiKeyRow_ = new ListTile(QStringLiteral("My YouTube API key"), QString(), content);
    apiKeyRow_->setChevron(true);
    connect(apiKeyRow_, &ListTile::clicked, this, &ProfileScreen::editApiKey);
    list->addWidget(apiKeyRow_);

    list->addWidget(listDivider(content));
    writeFeaturesRow_ = new ListTile(QStringLiteral("Posting & moderation"), QString(), content);
    writeFeaturesSwitch_ = switchFor(writeFeaturesRow_);
    connect(writeFeaturesSwitch_, &ToggleSwitch::clicked, this, &ProfileScreen::setWriteFeatures);
    list->addWidget(writeFeaturesRow_);
    autoLikeRow_ = new ListTile(QStringLiteral("Auto-like streams"), QString(), content);
    autoLikeSwitch_ = switchFor(autoLikeRow_);
    connect(autoLikeSwitch_, &ToggleSwitch::clicked, this, &ProfileScreen::setAutoLike);
    list->addWidget(autoLikeRow_);

    adminDivider_ = listDivider(content);
    list->addWidget(adminDivider_);
    const struct {
        NavDestination destination;
        const char* title;
        const char* subtitle;
    } adminRows[] = {
        { NavDestination::adminUsers, "Admin — app users", "See who’s using the app" },
        { NavDestination::adminLiveAlerts, "Admin — live alerts",
            "Vet channels & refresh rates for Peltaro" },
    };
    for (const auto& row : adminRows) {
        auto* tile = new ListTile(QString::fromUtf8(row.title), QString::fromUtf8(row.subtitle), content);
        tile->setIcon(navInfo(row.destination).iconName);
        // Copied for the lambda, because adminRows is a local array that is gone when the click
        // comes.
        const NavDestination destination = row.destination;
        connect(tile, &ListTile::clicked, this, [this, destination] { goToDestination(this, destination); });
        tile->hide();
        adminRows_.append(tile);
        list->addWidget(tile);
    }

    signOutRow_ = new ListTile(QStringLiteral("Sign out"), QString(), content);
    signOutRow_->setIcon(QStringLiteral("logout"));
    connect(signOutRow_, &ListTile::clicked, this, &ProfileScreen::signOut);
    list->addWidget(signOutRow_);

    footer_ = new hollin::HollinAboutFooter(QStringLiteral("Corvalis"), fromView(build::kSupportEmail),
        QStringLiteral("Hollin App Development"), false, content);
    list->addWidget(footer_);

    testBuilds_ = options_.updates ? new update::TestBuildToggle(5, *options_.updates, content)
                                   : new update::TestBuildToggle(5, content);
    list->addWidget(testBuilds_);
    list->addStretch(1);

    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);
}

// Runs on each show, so a page that was hidden catches up with changes made meanwhile.
// connectToAccount() may find no dependencies at first and gets another try with the next show.
void ProfileScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    connectToAccount();
    refresh();
}

// connected_ is set only when the connection is made. Without the flag each show would add another
// one, and after three shows a single sign-in would call refresh() three times.
void ProfileScreen::connectToAccount()
{
    if (connected_)
        return;
    AppDependencies* deps = AppDependencies::find(this);
    if (!deps || !deps->platform().cloudAuth)
        return;
    connected_ = true;
    connect(deps->platform().cloudAuth, &cloud::CloudAuth::authStateChanged, this, &ProfileScreen::refresh);
}

// May be called any number of times. Missing dependencies count as nobody signed in. The identity
// row is removed without a user, updated in place when it exists and created otherwise; updating
// in place lets a running channel lookup go on.
void ProfileScreen::refresh()
{
    AppDependencies* deps = AppDependencies::find(this);
    cloud::CloudAuth* cloudAuth = deps ? deps->platform().cloudAuth : nullptr;
    const std::optional<cloud::CloudUser> user = cloudAuth ? cloudAuth->currentUser() : std::nullopt;

    if (!user) {
        delete identity_;
    } else if (identity_) {
        identity_->setUser(*user);
    } else {
        identity_ = new ProfileIdentity(*user, store_, youtubeOptions(), scroll_->widget());
        identitySlot_->addWidget(identity_);
    }

    importRow_->setVisible(!store_.otherUidsWithData().isEmpty());
    // cloudAuth is null here when no dependencies were found, so isAdminUser() has to accept that.
    const bool admin = auth::isAdminUser(cloudAuth);
    for (ListTile* row : std::as_const(adminRows_))
        row->setVisible(admin);
}

// The screen's options win over the app's own services: a valid base address replaces the default,
// and a given token function is used before the Google sign-in. With neither, tokenForScopes keeps
// the default of YoutubeApiOptions.
YoutubeApiOptions ProfileScreen::youtubeOptions() const
{
    YoutubeApiOptions youtube;
    if (options_.youtubeBaseUrl.isValid())
        youtube.baseUrl = options_.youtubeBaseUrl;
    if (options_.youtubeToken) {
        youtube.tokenForScopes = options_.youtubeToken;
    } else if (AppDependencies* deps = AppDependencies::find(this); deps && deps->platform().googleAuth) {
        auth::GoogleAuth* google = deps->platform().googleAuth;
        // The lambda holds the service and not the screen, so a token request does not depend on
        // this object still being there.
        youtube.tokenForScopes
            = [google](QStringList scopes) { return google->tokenForScopes(std::move(scopes)); };
    }
    return youtube;
}

// Sets each row, not just the two that changed, because a click also toggles the row it hits. With
// the dark look in force, entry 1 gets the filled icon in the primary role, and 0, 2 and 3 the
// empty one.
void ProfileScreen::syncTheme()
{
    const hollin::HollinThemeMode mode = hollin::HollinThemeService::instance().mode();
    for (qsizetype i = 0; i < themeRows_.size(); ++i) {
        ListTile* row = themeRows_[i];
        const bool chosen = kThemeChoices[i].mode == mode;
        row->setChecked(chosen);
        row->setIcon(
            chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
            chosen ? hollin::ColourRole::primary : hollin::ColourRole::onSurfaceVariant);
    }
}

// The row gets only the shortened subtitle, not the key. An invalid colour leaves the icon in its
// normal role; green marks a stored key.
void ProfileScreen::syncApiKey()
{
    const QString key = store_.ownApiKey();
    apiKeyRow_->setSubtitle(apiKeySubtitle(key));
    apiKeyRow_->setIcon(QStringLiteral("key"), key.isEmpty() ? QColor() : kKeySetGreen);
}

// Reads the store, not the switches, so it also undoes a click whose change was not stored.
void ProfileScreen::syncSwitches()
{
    const bool write = store_.writeFeaturesEnabled();
    writeFeaturesSwitch_->setChecked(write);
    writeFeaturesRow_->setSubtitle(write
            ? QStringLiteral("On — reply and moderator tools are available")
            : QStringLiteral("Off — reply and moderator tools are hidden. Turning this "
                             "on asks YouTube for permission to post as you."));
    const bool like = store_.autoLike();
    autoLikeSwitch_->setChecked(like);
    autoLikeRow_->setSubtitle(like
            ? QStringLiteral("On — the video you’re watching is liked automatically")
            : QStringLiteral("Off — turning this on asks YouTube for permission to like "
                             "videos as you."));
}

// No answer from the dialog leaves everything as it was; an empty text and a new key both go
// through setOwnApiKey(). The row is not touched here, as it follows the store's ownApiKeyChanged
// signal.
QCoro::Task<void> ProfileScreen::editApiKey()
{
    QPointer<QWidget> self(this);
    // After the dialog this object may be gone, so nothing below the wait reads a member: the
    // store is reached through this reference and the screen through self.
    SavedPrefsStore& store = store_;
    const QString current = store.ownApiKey();
    const std::optional<QString> result = co_await ApiKeyDialog::ask(this, current);
    if (!result)
        co_return;
    std::optional<QString> failure;
    try {
        co_await store.setOwnApiKey(*result);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        notify(self, QStringLiteral("Could not save your API key: ") + *failure);
        co_return;
    }
    notify(self,
        result->isEmpty() ? QStringLiteral("Your API key removed — using the app’s shared quota.")
                          : QStringLiteral("Saved — your chats will use your own quota."));
}

// The error is only logged, and syncSwitches() then shows the stored value either way, so after a
// failed write the switch goes back by itself.
QCoro::Task<void> ProfileScreen::setWriteFeatures(bool enabled)
{
    QPointer<ProfileScreen> self(this);
    SavedPrefsStore& store = store_;
    try {
        co_await store.setWriteFeaturesEnabled(enabled);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[prefs] could not store the posting opt-in:" << error.what();
    }
    if (self)
        syncSwitches();
}

QCoro::Task<void> ProfileScreen::setAutoLike(bool enabled)
{
    QPointer<ProfileScreen> self(this);
    SavedPrefsStore& store = store_;
    // The switch shows the stored value until the change is made.
    syncSwitches();
    // Only turning it on needs consent; turning it off is stored straight away.
    if (enabled) {
        // Starts as a refusal, so an exception while asking counts as one.
        bool agreed = false;
        try {
            agreed = co_await ensureWriteFeaturesConsent(this, store, QStringLiteral("auto-like videos"));
        } catch (const std::exception& error) {
            qDebug().noquote() << "[prefs] could not store the posting opt-in:" << error.what();
        }
        // Nothing is stored after a refusal or once the screen is gone, and the switch needs no
        // correction, as it was set back above.
        if (!agreed || !self)
            co_return;
    }
    try {
        co_await store.setAutoLike(enabled);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[prefs] could not store the auto-like opt-in:" << error.what();
    }
    if (self)
        syncSwitches();
}

QCoro::Task<void> ProfileScreen::importFromOtherAccount()
{
    QPointer<QWidget> self(this);
    SavedPrefsStore& store = store_;
    // Read once, before the question, so the accounts the user confirms are the ones the loop goes
    // through.
    const QStringList others = store.otherUidsWithData();
    if (others.isEmpty())
        co_return;
    // The second placeholder is the plural ending: 1 gives “1 other account found”, 3 gives “3
    // other accounts found”.
    const qsizetype count = others.size();
    ConfirmRequest request;
    request.title = QStringLiteral("Import lists from another account?");
    request.text
        = QStringLiteral("This copies watch lists, filters, favourites and your dashboard layout saved under "
                         "a different sign-in on this device into your current account (%1 other account%2 "
                         "found). It won’t remove anything you already have.")
              .arg(count)
              .arg(count == 1 ? QString() : QStringLiteral("s"));
    request.confirmLabel = QStringLiteral("Import");
    const bool confirmed = co_await ConfirmDialog::ask(this, request);
    if (!confirmed)
        co_return;

    QStringList summaries;
    std::optional<QString> failure;
    try {
        // An exception ends the loop: with three accounts and a failure in the second, the third
        // is not tried, and the user sees the error instead of the summaries.
        for (const QString& uid : others)
            summaries.append(co_await store.importFromUser(uid));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // What was imported before a failure stays imported.
    notify(
        self, failure ? QStringLiteral("Could not import: ") + *failure : summaries.join(QLatin1Char(' ')));
}

// The order matters: sharing stops first, then the Google sign-in ends, then the cloud one. Only a
// failure of the last is shown to the user; the other two are logged and the run goes on.
QCoro::Task<void> ProfileScreen::signOut()
{
    QPointer<QWidget> self(this);
    AppDependencies* deps = AppDependencies::find(this);
    if (!deps)
        co_return;
    // The services live as long as the program; the screen may not (the router leaves it after the
    // cloud sign-out).
    auth::GoogleAuth* google = deps->platform().googleAuth;
    cloud::CloudAuth* cloudAuth = deps->platform().cloudAuth;
    // Looked up before the first wait, since the screen may be gone afterwards; the guarded
    // pointer also covers the host going away.
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    // Blocks a second sign-out during the first; the row is enabled again at the end if the screen
    // still exists.
    signOutRow_->setEnabled(false);

    // Friends stop seeing this user's feed first, while the cloud still knows who is asking; nothing
    // there may keep the user signed in.
    if (PresenceRepository* presence = deps->presence()) {
        // Without a cloud user there is no id to stop sharing for, and the step is skipped.
        if (const auto user = cloudAuth ? cloudAuth->currentUser() : std::nullopt) {
            try {
                co_await presence->stopSharing(user->uid);
            } catch (const std::exception& error) {
                qDebug().noquote() << QStringLiteral("[presence] stop sharing at sign-out failed: ")
                        + QString::fromUtf8(error.what());
            }
        }
    }

    // Both sign-outs always run: a failure of the first must not keep the user signed in to the cloud.
    if (google) {
        try {
            co_await google->signOut();
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[desktop-oauth] sign-out failed: ")
                    + QString::fromUtf8(error.what());
        }
    }
    std::optional<QString> failure;
    if (cloudAuth) {
        try {
            co_await cloudAuth->signOut();
        } catch (const cloud::CloudError& error) {
            failure = error.toString();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    // This asks only for the host, not for the screen, so a failure can still be told after the
    // screen has gone.
    if (failure && notices)
        notices->show(QStringLiteral("Could not sign out: ") + *failure);
    if (self)
        signOutRow_->setEnabled(true);
}

} // namespace corvalis

#include "moc_profile_screen.cpp"
