#pragma once

#include "app/chat/prefs/favourite_channel.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace hollin {
class HollinIconButton;
}

namespace corvalis {

class ApiClient;
class ChatRepository;
class ProgressRing;
class SavedPrefsStore;

// One favourite as a round chip 68 wide: its avatar (or a live-TV icon, or a progress ring while its live
// stream is looked up), a red dot while it is live, and its name on one line below.
class FavouriteChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 68;
    static constexpr int kAvatarRadius = 22;
    static constexpr int kDotRadius = 6;

    FavouriteChip(FavouriteChannel favourite, QWidget* parent = nullptr);

    const FavouriteChannel& favourite() const { return favourite_; }
    void setLive(bool live);
    bool isLive() const { return live_; }
    void setOpening(bool opening);
    bool isOpening() const { return ring_ != nullptr; }
    // The picture's address; empty for none.
    void setAvatarUrl(const QString& url);
    bool showsPicture() const { return !picture_.isNull() && !isOpening(); }
    // The name as painted, cut to the chip's width.
    QString shownName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> loadPicture(QString url);
    QRectF avatarRect() const;
    QRect nameRect() const;
    QFont nameFont() const;

    FavouriteChannel favourite_;
    bool live_ = false;
    ProgressRing* ring_ = nullptr;
    QString url_;
    QImage picture_;
};

// The user's favourite channels as a strip of chips under the address bar, while no chat is open: a tap
// finds the channel's live stream and asks to open it; "Check who’s live" checks them all, one request at
// a time, after the user accepts the quota cost. The live states last as long as the strip.
class FavouritesStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 92;

    FavouritesStrip(
        SavedPrefsStore& prefs, ChatRepository& repository, ApiClient& api, QWidget* parent = nullptr);

    // The result of the last check for a favourite; none when it was not checked.
    std::optional<bool> liveState(const QString& favouriteId) const;
    bool isChecking() const { return checking_; }
    std::optional<QString> openingId() const { return opening_; }

    // None while there are no favourites.
    hollin::HollinIconButton* checkButton() const { return check_; }
    QLabel* hintLabel() const { return hint_; }
    QList<FavouriteChip*> chips() const { return chips_; }

    // Looks up the favourite's live stream and emits openVideo() with it; one lookup at a time.
    QCoro::Task<void> tap(FavouriteChannel favourite);
    // Asks first, then checks every favourite in turn; stops as soon as the strip's screen is gone.
    QCoro::Task<void> checkWhoIsLive(QList<FavouriteChannel> favourites);

signals:
    // The live video to open: the screen empties its address field and connects to it.
    void openVideo(const QString& videoId);

private:
    void rebuild();
    void refreshChips();

    SavedPrefsStore& prefs_;
    ChatRepository& repository_;
    ApiClient& api_;
    std::optional<QString> opening_;
    bool checking_ = false;
    QHash<QString, bool> live_;

    QLabel* hint_ = nullptr;
    QWidget* row_ = nullptr;
    hollin::HollinIconButton* check_ = nullptr;
    ProgressRing* checkRing_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* chipsLayout_ = nullptr;
    QList<FavouriteChip*> chips_;
};

} // namespace corvalis
