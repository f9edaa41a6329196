#pragma once

#include "app/chat/filter/mined_topic.h"
#include "app/core/widgets/add_column_tile.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace hollin {
class HollinButton;
class HollinChip;
class HollinTextField;
} // namespace hollin

namespace corvalis {

class Clock;
class ClockTimer;

// ---- texts and choices, without widgets ---------------------------------------------------------------

// One chip of the topic row.
struct TopicChipSpec {
    QString label; // what the chip reads
    QString word; // what a tap toggles
    bool selected = false;
    bool mined = false; // only mined chips can be ignored
    friend bool operator==(const TopicChipSpec&, const TopicChipSpec&) = default;
};

// The mined topics in the miner's order ("<label> · <count>"), then the chosen words no longer mined, in
// the order they were chosen. `selected` holds lower-cased words.
QList<TopicChipSpec> composeTopicChips(const QList<MinedTopic>& topics, const QStringList& selected);

struct WatchBannerTexts {
    static QString quota();
    static QString ended();
    static QString comments(bool loading, bool hasMore, qsizetype count);
    static QString replay(const std::optional<QString>& label, qsizetype count);
};

// ---- the pieces ---------------------------------------------------------------------------------------

// The row under the header: the video field and "Watch", then, while there is a feed, the chat search.
class VideoAndSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit VideoAndSearchBar(QWidget* parent = nullptr);

    void setHasFeed(bool hasFeed);
    bool hasFeed() const { return hasFeed_; }

    hollin::HollinTextField* urlField() const { return url_; }
    hollin::HollinButton* watchButton() const { return watch_; }
    hollin::HollinTextField* searchField() const { return search_; }
    QAction* clearSearchAction() const { return clearSearch_; }

signals:
    void watchRequested();
    void searchChanged(const QString& text);
    void clearSearchRequested();

private:
    bool hasFeed_ = false;
    QHBoxLayout* row_ = nullptr;
    hollin::HollinTextField* url_ = nullptr;
    hollin::HollinButton* watch_ = nullptr;
    hollin::HollinTextField* search_ = nullptr;
    QAction* clearSearch_ = nullptr;
};

// The topic row: a tag icon, the chips, and "Clear" while a topic is chosen. A tap toggles a chip; a long
// press (or the context menu) on a mined chip asks to ignore it.
class TopicChips : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr std::chrono::milliseconds kLongPress { 500 };

    explicit TopicChips(Clock& clock, QWidget* parent = nullptr);
    ~TopicChips() override;

    void setState(const QList<MinedTopic>& topics, const QStringList& selected, bool canClear);
    const QList<TopicChipSpec>& chips() const { return specs_; }
    QList<hollin::HollinChip*> chipButtons() const { return buttons_; }
    QAbstractButton* clearButton() const;

signals:
    void toggled(const QString& word);
    void ignoreRequested(const QString& label);
    void clearRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Clock& clock_;
    std::unique_ptr<ClockTimer> press_;
    int pressed_ = -1;
    bool longPressed_ = false;
    QList<TopicChipSpec> specs_;
    QList<hollin::HollinChip*> buttons_;
    QHBoxLayout* chipRow_ = nullptr;
    hollin::HollinButton* clear_ = nullptr;
};

// Asks whether to ignore a topic: one row, "Ignore “<label>” in topic chips". True when it was tapped.
QCoro::Task<bool> confirmIgnoreTopic(QWidget* from, QString label);

// A centred block for the idle and error pages: a 48 high icon, a title, a text and an optional button.
class CentredMessage : public QWidget {
    Q_OBJECT
public:
    CentredMessage(const QString& icon, const QString& title, const QString& message,
        const QString& actionLabel = {}, const QString& actionIcon = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    void setMessage(const QString& message);
    // Null without an action.
    hollin::HollinButton* actionButton() const { return action_; }

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    hollin::HollinButton* action_ = nullptr;
};

// A full-width strip above the columns: an icon, a 13 px text and a button (or a small ring) at its end.
class StatusBanner : public QFrame {
    Q_OBJECT
public:
    enum class Tone { error, neutral, primary };

    StatusBanner(Tone tone, const QString& icon, QWidget* parent = nullptr);

    void setText(const QString& text);
    // An empty label hides the button.
    void setButton(const QString& label, bool enabled = true);
    void setBusy(bool busy);

    QLabel* textLabel() const { return text_; }
    QPushButton* button() const;
    bool isBusy() const;

signals:
    void buttonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
    QLabel* text_ = nullptr;
    hollin::HollinButton* button_ = nullptr;
    QWidget* ring_ = nullptr;
};

// An icon button of the Watch header, in the header's colours or a colour of its own, with an optional
// count badge or dot at its top-right corner.
class HeaderIconButton : public QToolButton {
    Q_OBJECT
public:
    explicit HeaderIconButton(QWidget* parent = nullptr);

    // An invalid colour draws the icon in the header's own colour.
    void setLook(const QString& icon, const QString& tooltip, const QColor& colour = {});
    QString iconName() const { return icon_; }
    // "" for none.
    void setBadge(const QString& text, const QColor& colour = {});
    QString badge() const { return badge_; }
    void setDot(const QColor& colour);
    bool hasDot() const { return dot_.isValid(); }

    QSize sizeHint() const override;

    // Where the badge is painted, beside the icon; empty without one.
    QRectF badgeRect() const;
    QRect iconRect() const;
    // The badge's colours as painted.
    QColor badgeFill() const;
    QColor badgeInk() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();
    QFont badgeFont() const;
    QString icon_;
    QColor colour_;
    QString badge_;
    QColor badgeColour_;
    QColor dot_;
};

// The layout button: an amber dot while the channel's layout has unsaved changes.
class LayoutButton : public HeaderIconButton {
    Q_OBJECT
public:
    explicit LayoutButton(QWidget* parent = nullptr);
    void setUnsaved(bool unsaved);
    bool unsaved() const { return unsaved_; }

private:
    bool unsaved_ = false;
};

// The flagged-messages button: an outlined flag, or from one flag on a filled orange one with the count.
class FlaggedButton : public HeaderIconButton {
    Q_OBJECT
public:
    explicit FlaggedButton(QWidget* parent = nullptr);
    void setCount(qsizetype count);
    qsizetype count() const { return count_; }

private:
    qsizetype count_ = 0;
};

// An 8 × 8 red dot and "LIVE".
class LiveDot : public QWidget {
    Q_OBJECT
public:
    explicit LiveDot(QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_ = nullptr;
};

// The end of the column strip: the add-column tile at the dashboard's size, as tall as the strip.
class AddColumnButton : public AddColumnTile {
    Q_OBJECT
public:
    explicit AddColumnButton(QWidget* parent = nullptr);
};

// The header's own actions in a row that gives way on a narrow window: the actions that do not fit move, in
// their order, into a "More actions" menu at the row's end, each under its tooltip.
class HeaderActionStrip : public QWidget {
    Q_OBJECT
public:
    explicit HeaderActionStrip(QWidget* parent = nullptr);

    void addButton(QWidget* button);
    // The actions to show, as their conditions say; the rest are hidden.
    void setShown(const QList<QWidget*>& shown);
    bool isShown(QWidget* button) const { return shown_.contains(button); }
    // Shown but moved into the menu for want of room.
    QList<QWidget*> overflowed() const { return overflowed_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* moreMenu() const { return menu_; }
    // Places the actions again, after a change of their looks.
    void relayout() { place(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    QList<QWidget*> buttons_;
    QList<QWidget*> shown_;
    QList<QWidget*> overflowed_;
    HeaderIconButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
};

// Colours the Watch page gives a meaning to.
struct WatchColours {
    static constexpr QRgb kLiveRed = 0xFFE53935;
    static constexpr QRgb kSharingGreen = 0xFF43A047;
    static constexpr QRgb kFlagOrange = 0xFFFF9800;
    static constexpr QRgb kAmber = 0xFFFFC107;
};

} // namespace corvalis
