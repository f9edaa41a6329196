#pragma once

#include "app/chat/prefs/favourite_channel.h"
#include "app/features/lists/channel_actions_sheet.h"
#include "app/features/lists/list_page.h"

#include <QHash>

#include <QCoroTask>

#include <optional>
#include <utility>

class QLineEdit;
class QToolButton;

namespace corvalis {

class SavedPrefsStore;

// The add dialog: a name and the channel's @handle, URL or id. It closes with both, trimmed.
class AddFavouriteDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddFavouriteDialog(QWidget* parent = nullptr);

    static QCoro::Task<std::optional<std::pair<QString, QString>>> ask(QWidget* from);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* targetField() const { return target_; }
    QPushButton* addButton() const { return add_; }

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* target_ = nullptr;
    QPushButton* add_ = nullptr;
    std::shared_ptr<std::optional<std::pair<QString, QString>>> result_;
};

// The user's favourite channels: add, check who is live, go to a live, browse videos, import from the
// alert service.
class FavouritesScreen : public ListPage {
    Q_OBJECT
public:
    FavouritesScreen(ChannelListServices services, SavedPrefsStore& prefs, QWidget* parent = nullptr);

    QToolButton* importButton() const { return import_; }
    QToolButton* checkButton() const { return check_; }
    bool isChecking() const { return checking_; }
    bool isImporting() const { return importing_; }
    // The last known live state of a favourite; none when unknown.
    std::optional<bool> liveState(const QString& favouriteId) const;

private:
    QCoro::Task<void> add();
    QCoro::Task<void> goLive(FavouriteChannel favourite);
    QCoro::Task<void> checkWhoIsLive();
    QCoro::Task<void> importFromPeltaro();
    void seeVideos(const FavouriteChannel& favourite);
    void rebuild();

    ChannelListServices services_;
    SavedPrefsStore& prefs_;
    std::optional<QString> goingLiveId_;
    bool checking_ = false;
    QHash<QString, bool> live_;
    bool importing_ = false;
    QToolButton* import_ = nullptr;
    QToolButton* check_ = nullptr;
};

} // namespace corvalis
