#pragma once

#include "app/features/watch/video/video_mode.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace corvalis {

// The thin bar on top of the player: "Video", then like and subscribe when the screen offers them, the
// four mode buttons with the current one in the primary colour, and pop-out. Every action goes to the
// callbacks it was given; the bar keeps nothing of its own but what it draws.
class VideoBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(VideoMode)> chooseMode;
        std::function<void()> popOut;
        // Absent buttons, not disabled ones, when empty.
        std::function<void()> like;
        std::function<void()> subscribe;
    };

    explicit VideoBar(QWidget* parent = nullptr);

    void setActions(Actions actions);
    void setMode(VideoMode mode);
    void setLiked(bool liked);

    VideoMode mode() const { return mode_; }
    bool liked() const { return liked_; }

    QLabel* caption() const { return caption_; }
    QToolButton* likeButton() const { return like_; }
    QToolButton* subscribeButton() const { return subscribe_; }
    QToolButton* miniButton() const { return mini_; }
    QToolButton* quarterButton() const { return quarter_; }
    QToolButton* fillButton() const { return fill_; }
    QToolButton* popOutButton() const { return popOut_; }
    QToolButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* addButton(const QString& tooltip);
    void applyLook();

    Actions actions_;
    VideoMode mode_ = VideoMode::mini;
    bool liked_ = false;
    QLabel* icon_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* like_ = nullptr;
    QToolButton* subscribe_ = nullptr;
    QToolButton* mini_ = nullptr;
    QToolButton* quarter_ = nullptr;
    QToolButton* fill_ = nullptr;
    QToolButton* popOut_ = nullptr;
    QToolButton* close_ = nullptr;
};

} // namespace corvalis
