#pragma once

#include "app/chat/youtube/youtube_api.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvalis {

class SavedPrefsStore;
class YoutubeReadService;

// The round picture of the identity row: the given image, or a person icon until one arrives.
class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 40;

    explicit ProfileAvatar(QWidget* parent = nullptr);

    // Loads the picture at `url`; an empty address, or one that gives no image, leaves the person icon.
    void setPictureUrl(const QUrl& url);
    QUrl pictureUrl() const { return url_; }
    bool hasPicture() const { return !image_.isNull(); }

    QSize sizeHint() const override { return { kDiameter, kDiameter }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> load(QUrl url);

    QUrl url_;
    QImage image_;
};

// The row at the top of the profile: who is signed in and which YouTube channel the account has, with a
// button that looks the channel up (or refreshes it) through the row's own read service.
class ProfileIdentity : public QWidget {
    Q_OBJECT
public:
    ProfileIdentity(
        cloud::CloudUser user, SavedPrefsStore& store, YoutubeApiOptions youtube, QWidget* parent = nullptr);
    ~ProfileIdentity() override;

    void setUser(cloud::CloudUser user);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The subtitle before it is cut to the row's width.
    QString subtitleText() const { return subtitleText_; }
    ProfileAvatar* avatar() const { return avatar_; }
    // "My channel" while no channel is known; "Refresh channel" once one is.
    QPushButton* myChannelButton() const { return myChannel_; }
    QToolButton* refreshButton() const { return refresh_; }
    bool isLoading() const { return loading_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadChannel();
    void setLoading(bool loading);
    void redraw();
    void elideSubtitle();

    cloud::CloudUser user_;
    SavedPrefsStore& store_;
    std::unique_ptr<YoutubeReadService> youtube_;
    bool loading_ = false;
    QString subtitleText_;

    ProfileAvatar* avatar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* myChannel_ = nullptr;
    QToolButton* refresh_ = nullptr;
};

} // namespace corvalis
