#pragma once

#include "app/chat/prefs/layout_preset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace hollin {
class HollinListRow;
}

namespace corvalis {

class ChatController;
class SavedPrefsStore;
class VideoWindow;

// Which layout binding the Watch screen's session speaks of.
struct LayoutTarget {
    // The key imported replays and reopened saved chats share.
    static inline const QString kTranscriptKey = QStringLiteral("__transcript__");

    // The channel id, kTranscriptKey for a transcript, "" when there is no channel (nothing binds then).
    QString bindKey;
    bool transcript = false;
    std::optional<QString> channelTitle;

    // From the session: a replay or saved chat is a transcript, else the resolution's channel.
    static LayoutTarget of(const ChatController* controller);
};

// The sheet behind the layout button: save the columns for the channel (or as the transcript default),
// apply a saved layout and bind it, unbind. Closes with "save", "apply" or "unbind".
class LayoutMenuSheet : public QWidget {
    Q_OBJECT
public:
    // `boundName` is the bound preset's name, none when unbound.
    LayoutMenuSheet(const LayoutTarget& target, std::optional<QString> boundName, QWidget* parent = nullptr);

    hollin::HollinListRow* saveRow() const { return save_; }
    hollin::HollinListRow* applyRow() const { return apply_; }
    hollin::HollinListRow* unbindRow() const { return unbind_; } // null when unbound

private:
    hollin::HollinListRow* save_ = nullptr;
    hollin::HollinListRow* apply_ = nullptr;
    hollin::HollinListRow* unbind_ = nullptr;
};

// The saved layouts in the store's order, each with its summary; a tap closes with the preset's id.
class LayoutPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit LayoutPickerSheet(const QList<LayoutPreset>& presets, QWidget* parent = nullptr);
    QList<hollin::HollinListRow*> rows() const { return rows_; }

private:
    QList<hollin::HollinListRow*> rows_;
};

// The Watch screen's channel layouts: the test behind the layout button's unsaved-changes dot, and the
// layout sheet's three flows. The screen tells it the session and the player:
//
//     layouts_ = new ChannelLayoutFlows(prefs, this);
//     layouts_->setController(controller_);
//     layouts_->setVideoWindow(video_);
//     connect(layouts_, &ChannelLayoutFlows::layoutAppliedFor, this, [this](QString key) {
//         layoutAppliedFor_ = key.isEmpty() ? std::nullopt : std::optional(key); });
//     connect(layouts_, &ChannelLayoutFlows::changed, this, &WatchScreen::rebuild);
//     layout button: tooltip layoutButtonTooltip(layouts_->channelHasUnsavedLayout()), click showLayoutMenu()
//
// A binding whose preset is gone counts as unbound everywhere here: saving then asks for a name, creates
// the preset and binds the key to it. A session without a channel saves and applies but never binds, and
// says so. A store write that fails stops the flow with "Could not …" instead of its notice.
class ChannelLayoutFlows : public QObject {
    Q_OBJECT
public:
    static QString layoutButtonTooltip(bool unsaved);

    ChannelLayoutFlows(SavedPrefsStore& prefs, QWidget* screen);
    ~ChannelLayoutFlows() override;

    void setController(ChatController* controller);
    void setVideoWindow(VideoWindow* video);

    LayoutTarget target() const;
    // The preset bound to the key, when the key is set and the preset still exists.
    std::optional<LayoutPreset> boundPreset() const;
    // The dashboard differs from the preset bound to this session's key.
    bool channelHasUnsavedLayout() const;

    // The layout button's action: the sheet, then the flow chosen, with a quarter or full player held down.
    QCoro::Task<void> showLayoutMenu();
    // "save": overwrites the bound preset, else asks for a name, creates a preset and binds the key.
    QCoro::Task<void> saveLayoutForChannel(std::optional<QString> boundPresetId);
    // "apply": picks a saved layout, applies it and binds the key to it.
    QCoro::Task<void> applyLayoutToChannel();

    // "Name this layout", holding `suggested`: the text on Enter or "Save", none on "Cancel".
    static QCoro::Task<std::optional<QString>> promptText(QWidget* from, QString suggested);

signals:
    // The key whose layout was applied last ("" for none); the automatic apply skips it.
    void layoutAppliedFor(const QString& key);
    // Presets or bindings changed here; the screen redraws its layout button.
    void changed();

private:
    QCoro::Task<void> showLayoutMenuImpl();
    void notify(const QString& text) const;

    SavedPrefsStore& prefs_;
    QPointer<QWidget> screen_;
    QPointer<ChatController> controller_;
    QPointer<VideoWindow> video_;
};

} // namespace corvalis
