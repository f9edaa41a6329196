#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/chat/prefs/named_watch_list.h"

#include "hollin_design/hollin_chip.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace hollin {
class HollinDropdown;
}

class QPushButton;

namespace hollin {
class HollinSwitch;
}

namespace corvalis {

class SavedPrefsStore;

// Opens the column editor over `from`'s window for `column` (none: a new column). Completes with the edited
// column after "Save", or with none after "Cancel" or when the dialog is dismissed. Nothing is stored: the
// caller adds or updates the column. With `comments` a new column takes its id from the comment columns.
QCoro::Task<std::optional<ColumnConfig>> showColumnEditor(
    QWidget* from, std::optional<ColumnConfig> column, SavedPrefsStore& store, bool comments = false);

// What each control of a cell form makes of the cell. Pure, so the rules can be checked without a form.
struct CellFormRules {
    // "All", "Questions", "Owner", "Mods", "Owner & mods", "Watch list", "Paid & members".
    static QString lensLabel(ChatLens lens);
    static QString sortLabel(CellSort sort);
    // The title a cell gets while its title field is empty, for `lens` and the keyword field's text. For
    // the watch-list lens it is the name of the cell's list as the cell stands before the change ("Watch
    // list" without one); otherwise the trimmed keyword in double quotes, or the lens's label.
    static QString defaultTitle(const CellConfig& cell, ChatLens lens, const QString& keywordText,
        const QList<NamedWatchList>& lists);

    static CellConfig titleTyped(const CellConfig& cell, const QString& titleText, const QString& keywordText,
        const QList<NamedWatchList>& lists);
    // None counts as the "All" lens.
    static CellConfig lensChosen(const CellConfig& cell, std::optional<ChatLens> lens,
        const QString& titleText, const QString& keywordText, const QList<NamedWatchList>& lists);
    static CellConfig keywordTyped(const CellConfig& cell, const QString& keywordText);

    // "Height — N%" with N = round(factor × 100).
    static QString heightLabel(double factor);
    // The height slider's steps: 0.1, 0.15, … 1.0.
    static constexpr int kHeightSteps = 18;
    static double heightAtStep(int step);
    static int heightStepOf(double factor);
    static bool chipChosen(double factor, double chip) { return std::abs(factor - chip) < 0.001; }
};

// A choice chip: the kit's filter chip, checkable, showing when it is the chosen one; reports a tap.
class ChoiceChip : public hollin::HollinChip {
    Q_OBJECT
public:
    ChoiceChip(const QString& label, QWidget* parent = nullptr);
};

// The column's width: "Width — N px", the chips "Narrow" 240, "Normal" 300 and "Wide" 420, and a slider
// from 200 to 560 in steps of 20, which takes the mouse wheel only while focused.
class WidthControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimum = 200;
    static constexpr int kMaximum = 560;
    static constexpr int kStep = 20;

    WidthControl(double width, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    void setWidth(double width);

    QLabel* label() const { return label_; }
    ChoiceChip* chip(const QString& label) const;
    QSlider* slider() const { return slider_; }

private:
    double width_ = 300;
    std::function<void(double)> onChanged_;
    QLabel* label_ = nullptr;
    QList<std::pair<ChoiceChip*, double>> chips_;
    QSlider* slider_ = nullptr;
    bool updating_ = false;
};

// The form of one cell: title, lens, watch list, spam switch, keyword, sort and height. Every change hands
// a whole new cell to `onChanged`; the text fields keep what the user typed. Its pickers (the dropdowns and
// the height slider) take the mouse wheel only while focused, so the wheel scrolls the panel of forms.
class CellEditor : public QWidget {
    Q_OBJECT
public:
    CellEditor(SavedPrefsStore& store, CellConfig cell, bool canRemove,
        std::function<void(CellConfig)> onChanged, std::function<void()> onRemove, QWidget* parent = nullptr);

    const CellConfig& cell() const { return cell_; }
    void setCanRemove(bool canRemove);

    QLineEdit* titleField() const { return title_; }
    QToolButton* removeButton() const { return remove_; }
    hollin::HollinDropdown* lensBox() const { return lens_; }
    hollin::HollinDropdown* listBox() const { return list_; }
    hollin::HollinSwitch* spamSwitch() const { return spam_; }
    QLineEdit* keywordField() const { return keyword_; }
    hollin::HollinDropdown* sortBox() const { return sort_; }
    QLabel* heightLabel() const { return heightLabel_; }
    ChoiceChip* heightChip(const QString& label) const;
    QSlider* heightSlider() const { return height_; }

private:
    void emitCell(CellConfig cell);
    ChoiceChip* heightPreset(const QString& label, double value);
    void showState();

    SavedPrefsStore& store_;
    CellConfig cell_;
    std::function<void(CellConfig)> onChanged_;
    std::function<void()> onRemove_;
    QLineEdit* title_ = nullptr;
    QToolButton* remove_ = nullptr;
    hollin::HollinDropdown* lens_ = nullptr;
    QWidget* listRow_ = nullptr;
    hollin::HollinDropdown* list_ = nullptr;
    hollin::HollinSwitch* spam_ = nullptr;
    QLineEdit* keyword_ = nullptr;
    hollin::HollinDropdown* sort_ = nullptr;
    QLabel* heightLabel_ = nullptr;
    QList<std::pair<ChoiceChip*, double>> heightChips_;
    QSlider* height_ = nullptr;
    bool updating_ = false;
};

// The dialog's card: "New column" or "Edit column", the width control, the cell forms with "Add cell", and
// "Cancel" and "Save". It edits a working copy; Save hands the copy to the overlay it sits in.
class ColumnEditorDialog : public QWidget {
    Q_OBJECT
public:
    ColumnEditorDialog(
        SavedPrefsStore& store, std::optional<ColumnConfig> column, bool comments, QWidget* parent = nullptr);

    // The working copy.
    ColumnConfig current() const { return ColumnConfig { id_, width_, cells_ }; }

    void addCell();
    void removeCell(int index);
    void updateCell(int index, CellConfig cell);
    // "<column id>_c<n>", n counting on from the number of cells the dialog opened with and stepping past
    // ids the column holds or held during this visit.
    QString newCellId();
    void save();
    void cancel();

    QLabel* heading() const { return heading_; }
    WidthControl* widthControl() const { return widthControl_; }
    QPushButton* addCellButton() const { return addCell_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    // The scrolling panel of the cell forms.
    QScrollArea* cellsArea() const { return scroll_; }
    // The cell forms in order.
    QList<CellEditor*> cellEditors() const;

private:
    void syncEditors();
    void finish(std::optional<ColumnConfig> result);

    SavedPrefsStore& store_;
    QString id_;
    double width_ = 300;
    QList<CellConfig> cells_;
    int cellCounter_ = 0;
    QSet<QString> usedIds_;

    QLabel* heading_ = nullptr;
    WidthControl* widthControl_ = nullptr;
    QPushButton* addCell_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* editorsLayout_ = nullptr;
    QHash<QString, CellEditor*> editors_;
};

} // namespace corvalis
