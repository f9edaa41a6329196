#pragma once

#include "app/features/peltaro_admin/peltaro_records.h"
#include "hollin_yt_patterns/pattern_models.h"
#include "platform/time/clock.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvalis {

namespace patterns {
class EditableCadenceHeatmap;
class PatternReport;
} // namespace patterns

class PeltaroAdminClient;
struct PeltaChannelUpdate;
class SavedPrefsStore;
class TitleBar;

// A scrolling column that asks for a refresh when it is pulled down past its top (the wheel turned on
// upward while it already shows its top).
class PullToRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    // Wheel movement past the top, in eighths of a degree, that asks for a refresh: two notches.
    static constexpr int kPullDistance = 240;

    explicit PullToRefreshArea(QWidget* parent = nullptr);

signals:
    void refreshRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int pulled_ = 0;
};

struct ChannelPatternScreenOptions {
    Clock* clock = nullptr; // the system clock when null
    // The present local offset from UTC in minutes, asked afresh at each use; the system's when empty.
    std::function<int()> offsetMinutes;
};

// One channel of the alert service's catalogue with its pattern report, and the editor in which an
// administrator paints a polling schedule of their own for it (the proposal) or goes back to the learnt
// one. The client belongs to whoever opened the screen and must outlive it.
class ChannelPatternScreen : public QWidget {
    Q_OBJECT
public:
    using Options = ChannelPatternScreenOptions;

    static constexpr int kAvatarRadius = 24;
    static constexpr int kSwatchRadius = 7;

    ChannelPatternScreen(PeltaroAdminClient& client, SavedPrefsStore& prefs, PeltaAdminChannel channel,
        Options options = {}, QWidget* parent = nullptr);
    ~ChannelPatternScreen() override;

    // ---- the editor's arithmetic, in UTC and local slots ----------------------------------------------
    // What the editor opens with, in UTC: the saved proposal when it has 168 slots, else the learnt
    // cadence when it has 168, else 168 × defaultRate; the service's own upload class becomes defaultRate.
    static QList<patterns::SlotClass> editorBase(const patterns::ChannelPattern& pattern);
    static qsizetype underPollCount(const QList<patterns::SlotConflict>& conflicts);
    // "3 hour(s) you marked relaxed/asleep have had live streams (ringed). …"
    static QString underPollWarning(qsizetype count);

    // ---- the steps ------------------------------------------------------------------------------------
    void load();
    void startEditing();
    void saveProposal();
    void clearProposal();
    void cancelEditing();
    void setBrush(patterns::SlotClass brush);
    // What painting one local slot does: sets it to the brush unless it has that class already.
    void paintSlot(int slot);

    // ---- state and parts, as a person sees them --------------------------------------------------------
    const PeltaAdminChannel& channel() const { return channel_; }
    const std::optional<patterns::ChannelPattern>& pattern() const { return pattern_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    bool isEditing() const { return editing_; }
    bool isSaving() const { return saving_; }
    patterns::SlotClass brush() const { return brush_; }
    const std::optional<QList<patterns::SlotClass>>& draft() const { return draft_; }
    // How many times the editor's view was brought up to date: a paint that changes nothing does not.
    int editorRefreshes() const { return editorRefreshes_; }

    TitleBar* titleBar() const { return titleBar_; }
    QToolButton* editButton() const { return editButton_; }
    QWidget* progress() const { return progress_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* retryButton() const { return retryButton_; }
    PullToRefreshArea* viewArea() const { return viewArea_; }
    patterns::PatternReport* report() const { return report_; }
    QLabel* headerTitle() const { return headerTitle_; }
    QLabel* headerHandle() const { return headerHandle_; }
    patterns::EditableCadenceHeatmap* editor() const { return editorGrid_; }
    QList<QPushButton*> brushChips() const { return brushChips_; }
    QLabel* warningLabel() const { return warningLabel_; }
    QWidget* warningPanel() const { return warningPanel_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* revertButton() const { return revertButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> loadTask();
    // One write of the channel's schedule, with the editor locked meanwhile and the outcome told.
    QCoro::Task<void> sendUpdate(PeltaChannelUpdate update, QString failurePrefix, QString doneText);
    int offsetNow() const;
    patterns::PatternWindow storedWindow() const;
    void showView();
    void buildView();
    void buildEditor();
    void refreshEditor();
    void notify(const QString& text);

    PeltaroAdminClient& client_;
    SavedPrefsStore& prefs_;
    PeltaAdminChannel channel_;
    Options options_;

    std::optional<patterns::ChannelPattern> pattern_;
    bool loading_ = true;
    std::optional<QString> error_;
    bool editing_ = false;
    bool saving_ = false;
    patterns::SlotClass brush_ = patterns::SlotClass::tight;
    std::optional<QList<patterns::SlotClass>> draft_;
    bool loadedOnce_ = false;
    int editorRefreshes_ = 0;

    TitleBar* titleBar_ = nullptr;
    QToolButton* editButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* progress_ = nullptr;
    PullToRefreshArea* viewArea_ = nullptr;
    QPointer<QWidget> viewContent_;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    patterns::PatternReport* report_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerHandle_ = nullptr;
    QScrollArea* editArea_ = nullptr;
    patterns::EditableCadenceHeatmap* editorGrid_ = nullptr;
    QList<QPushButton*> brushChips_;
    QWidget* warningPanel_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QWidget* saveRing_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* revertButton_ = nullptr;
};

// Opens the pattern screen of a catalogue channel over the window that `context` is in, through its
// router. The console passes the channel it lists; a channel known only by its id shows the id as its name.
void openChannelPatternScreen(
    QWidget* context, PeltaroAdminClient& client, SavedPrefsStore& prefs, PeltaAdminChannel channel);
void openChannelPatternScreen(
    QWidget* context, PeltaroAdminClient& client, SavedPrefsStore& prefs, const QString& channelId);

} // namespace corvalis
