#pragma once

#include "app/chat/youtube/youtube_api.h"
#include "app/features/profile/profile_identity.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

class QScrollArea;
class QVBoxLayout;

namespace corvalis::update {
class TestBuildToggle;
class UpdateService;
} // namespace corvalis::update

namespace hollin {
class HollinAboutFooter;
}

namespace corvalis {

class ListTile;
class ToggleSwitch;
class SavedPrefsStore;
class TitleBar;

// The "/profile" branch: who is signed in, the look, the way to the list and management screens, the
// user's own API key and the two opt-ins that let the app act on YouTube, the administrator consoles,
// signing out, and the product footer with the hidden test-build switch. Every value it shows is read from
// the preferences store, the theme service or the signed-in user when they change; it keeps none itself.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where the identity row reads the account's channel; the build's address when empty.
        QUrl youtubeBaseUrl;
        // The row's token source; the Google sign-in of the dependency holder when empty.
        YoutubeTokenSource youtubeToken;
        // The program's one when null.
        update::UpdateService* updates = nullptr;
    };

    explicit ProfileScreen(SavedPrefsStore& store, QWidget* parent = nullptr);
    ProfileScreen(SavedPrefsStore& store, Options options, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    TitleBar* titleBar() const { return titleBar_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Present only while a cloud user is signed in.
    ProfileIdentity* identity() const { return identity_; }
    // Checked while their look is the current one.
    QList<ListTile*> themeRows() const { return themeRows_; }
    // In the order the list shows them, the import row included (hidden without other accounts).
    QList<ListTile*> linkRows() const { return linkRows_; }
    ListTile* importRow() const { return importRow_; }
    ListTile* apiKeyRow() const { return apiKeyRow_; }
    ListTile* writeFeaturesRow() const { return writeFeaturesRow_; }
    ToggleSwitch* writeFeaturesSwitch() const { return writeFeaturesSwitch_; }
    ListTile* autoLikeRow() const { return autoLikeRow_; }
    ToggleSwitch* autoLikeSwitch() const { return autoLikeSwitch_; }
    QList<ListTile*> adminRows() const { return adminRows_; }
    ListTile* signOutRow() const { return signOutRow_; }
    hollin::HollinAboutFooter* footer() const { return footer_; }
    update::TestBuildToggle* testBuildToggle() const { return testBuilds_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void connectToAccount();
    void refresh();
    void syncTheme();
    void syncApiKey();
    void syncSwitches();
    YoutubeApiOptions youtubeOptions() const;

    QCoro::Task<void> editApiKey();
    QCoro::Task<void> setWriteFeatures(bool enabled);
    QCoro::Task<void> setAutoLike(bool enabled);
    QCoro::Task<void> importFromOtherAccount();
    QCoro::Task<void> signOut();

    SavedPrefsStore& store_;
    Options options_;
    bool connected_ = false;

    TitleBar* titleBar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* identitySlot_ = nullptr;
    QPointer<ProfileIdentity> identity_;
    QList<ListTile*> themeRows_;
    QList<ListTile*> linkRows_;
    ListTile* importRow_ = nullptr;
    ListTile* apiKeyRow_ = nullptr;
    ListTile* writeFeaturesRow_ = nullptr;
    ToggleSwitch* writeFeaturesSwitch_ = nullptr;
    ListTile* autoLikeRow_ = nullptr;
    ToggleSwitch* autoLikeSwitch_ = nullptr;
    QList<ListTile*> adminRows_;
    QWidget* adminDivider_ = nullptr;
    ListTile* signOutRow_ = nullptr;
    hollin::HollinAboutFooter* footer_ = nullptr;
    update::TestBuildToggle* testBuilds_ = nullptr;
};

} // namespace corvalis
