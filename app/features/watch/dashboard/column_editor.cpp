/*
 * Builds the dialog that edits one column: its width and its stacked cells, each with a form of
 * its own. An edit in a form makes a changed copy of the cell, which emitCell stores, shows and
 * passes to the dialog, and the dialog writes it into cells_ by id. Adding or removing a cell
 * changes cells_ first and then calls syncEditors, which keeps, creates or drops forms to match.
 * While controls are filled from state, updating_ stops sliders and switch from reporting that as
 * an edit. Save hands the working copy through the ModalOverlay to the waiting showColumnEditor.
 */
#include "app/features/watch/dashboard/column_editor.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvalis {

namespace {

// The order here is the order of the dropdown's entries. A lens missing from this list could not
// be picked, and findData in showState would find no entry for a cell that has it.
constexpr ChatLens kLenses[] = { ChatLens::all, ChatLens::questions, ChatLens::owner, ChatLens::moderators,
    ChatLens::ownerAndMods, ChatLens::watchList, ChatLens::paidAndMembers };
constexpr CellSort kSorts[] = { CellSort::newest, CellSort::mostLiked };

// A slider among the form's fields: the wheel moves it only once it has the focus, and otherwise goes on
// to the panel, which a person turning the wheel over the form means to scroll.
class PickerSlider : public QSlider {
public:
    explicit PickerSlider(QWidget* parent)
        : QSlider(Qt::Horizontal, parent)
    {
        // StrongFocus takes the focus by Tab or click but not by the wheel. With WheelFocus the
        // first turn over the slider would focus it and so defeat the test in wheelEvent.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QSlider::wheelEvent(event);
    }
};

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    hollin::setTextRole(label, hollin::ColourRole::onSurfaceVariant);
    return label;
}

// Serves a new column, a column whose last cell is removed, and addCell, which then halves the
// height. The id must be new within the column, since the dialog keys its forms by it.
CellConfig defaultCell(const QString& id)
{
    CellConfig cell;
    cell.id = id;
    cell.title = QStringLiteral("All");
    cell.lens = ChatLens::all;
    cell.hideSpam = false;
    cell.authorMentions = false;
    cell.heightFactor = 1.0;
    cell.sort = CellSort::newest;
    return cell;
}

} // namespace

// ---- CellFormRules -----------------------------------------------------------------------------------

QString CellFormRules::lensLabel(ChatLens lens)
{
    // There is no default branch, so a compiler that checks enum switches can point out a lens
    // added without a label. The return after the switch serves a value outside the enumerators,
    // which a cast from an int can produce.
    switch (lens) {
    case ChatLens::all:
        return QStringLiteral("All");
    case ChatLens::questions:
        return QStringLiteral("Questions");
    case ChatLens::owner:
        return QStringLiteral("Owner");
    case ChatLens::moderators:
        return QStringLiteral("Mods");
    case ChatLens::ownerAndMods:
        return QStringLiteral("Owner & mods");
    case ChatLens::watchList:
        return QStringLiteral("Watch list");
    case ChatLens::paidAndMembers:
        return QStringLiteral("Paid & members");
    }
    return QStringLiteral("All");
}

QString CellFormRules::sortLabel(CellSort sort)
{
    return sort == CellSort::mostLiked ? QStringLiteral("Most liked (comments)")
                                       : QStringLiteral("Newest first");
}

QString CellFormRules::defaultTitle(
    const CellConfig& cell, ChatLens lens, const QString& keywordText, const QList<NamedWatchList>& lists)
{
    // The watch-list lens wins over a keyword. An id that matches none of the given lists falls
    // through to the plain "Watch list".
    if (lens == ChatLens::watchList) {
        if (cell.watchListId) {
            for (const NamedWatchList& list : lists) {
                if (list.id == *cell.watchListId)
                    return list.name;
            }
        }
        return QStringLiteral("Watch list");
    }
    const QString keyword = keywordText.trimmed();
    if (!keyword.isEmpty())
        return QStringLiteral("\"") + keyword + QStringLiteral("\"");
    return lensLabel(lens);
}

CellConfig CellFormRules::titleTyped(const CellConfig& cell, const QString& titleText,
    const QString& keywordText, const QList<NamedWatchList>& lists)
{
    // A field holding only spaces counts as empty and gets the default title.
    const QString typed = titleText.trimmed();
    CellChanges changes;
    changes.title = typed.isEmpty() ? defaultTitle(cell, cell.lens, keywordText, lists) : typed;
    return cell.copyWith(changes);
}

CellConfig CellFormRules::lensChosen(const CellConfig& cell, std::optional<ChatLens> chosen,
    const QString& titleText, const QString& keywordText, const QList<NamedWatchList>& lists)
{
    const ChatLens lens = chosen.value_or(ChatLens::all);
    CellChanges changes;
    changes.lens = lens;
    if (lens == ChatLens::watchList) {
        // A list the cell already has is kept. Otherwise the first one is taken, which is also the
        // entry showState selects in the list dropdown; with no lists the id stays none.
        std::optional<QString> list = cell.watchListId;
        if (!list && !lists.isEmpty())
            list = lists.first().id;
        changes.watchListId = list;
    } else {
        changes.watchListId = std::nullopt;
    }
    // Typed text survives a change of lens; the title follows the lens only while the field is
    // blank. With both text fields blank, choosing the moderators lens gives the title Mods; with
    // giveaway in the keyword field it gives that word in quotes.
    const QString typed = titleText.trimmed();
    changes.title = typed.isEmpty() ? defaultTitle(cell, lens, keywordText, lists) : typed;
    return cell.copyWith(changes);
}

CellConfig CellFormRules::keywordTyped(const CellConfig& cell, const QString& keywordText)
{
    const QString keyword = keywordText.trimmed();
    CellChanges changes;
    // Blank text becomes no keyword instead of an empty string. The title is not worked out again
    // here; titleTyped and lensChosen do that.
    changes.keyword = keyword.isEmpty() ? std::optional<QString>() : std::optional<QString>(keyword);
    return cell.copyWith(changes);
}

QString CellFormRules::heightLabel(double factor)
{
    // Rounded rather than cut off, since a product such as 0.29 × 100 lands just below 29 in
    // binary and would read 28%.
    return QStringLiteral("Height — ") + QString::number(std::lround(factor * 100)) + QStringLiteral("%");
}

// Steps outside 0 to 18 are clamped. Step 8 gives 0.1 + 0.4 = 0.5, the value of the "Half" chip,
// and step 3 gives 0.25, that of "Quarter".
double CellFormRules::heightAtStep(int step)
{
    // Whole hundredths, so the chips' values are met exactly.
    return std::round((0.1 + 0.05 * std::clamp(step, 0, kHeightSteps)) * 100.0) / 100.0;
}

int CellFormRules::heightStepOf(double factor)
{
    // Undoes heightAtStep for factors on its grid and takes others to the nearest step: 0.33 gives
    // 0.23 / 0.05 = 4.6, so step 5, which stands for 0.35. Factors outside 0.1 to 1.0 land on the
    // end steps.
    return int(std::lround((std::clamp(factor, 0.1, 1.0) - 0.1) / 0.05));
}

// ---- ChoiceChip --------------------------------------------------------------------------------------

ChoiceChip::ChoiceChip(const QString& label, QWidget* parent)
    : hollin::HollinChip(label, parent)
{
    // A click on a checkable button flips its own mark, even when the chip was already the chosen
    // one. The owner therefore has to set the marks again from the value after each click, as
    // setWidth and showState do.
    setCheckable(true);
}

// ---- WidthControl ------------------------------------------------------------------------------------

WidthControl::WidthControl(double width, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent)
    , onChanged_(std::move(onChanged))
    , label_(new QLabel(this))
    , slider_(new PickerSlider(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont semiBold = label_->font();
    semiBold.setWeight(QFont::DemiBold);
    label_->setFont(semiBold);
    layout->addWidget(label_);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const std::pair<const char*, double> presets[]
        = { { "Narrow", 240 }, { "Normal", 300 }, { "Wide", 420 } };
    for (const auto& [name, value] : presets) {
        auto* chip = new ChoiceChip(QString::fromUtf8(name), this);
        chips_.append({ chip, value });
        chips->addWidget(chip);
        // The init capture is needed because a structured binding cannot be captured by its plain
        // name before C++20. The click only reports the width; label, marks and slider follow when
        // the owner calls setWidth.
        connect(chip, &QAbstractButton::clicked, this, [this, value = value] {
            if (onChanged_)
                onChanged_(value);
        });
    }
    chips->addStretch(1);
    layout->addLayout(chips);

    // The slider counts steps, not pixels: (560 − 200) / 20 = 18, and step 5 stands for 200 + 5 ×
    // 20 = 300.
    slider_->setRange(0, (kMaximum - kMinimum) / kStep);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(QStringLiteral("Width"));
    layout->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (!updating_ && onChanged_)
            onChanged_(double(kMinimum + step * kStep));
    });
    // Does not call onChanged, as updating_ is set around the slider's change. ColumnEditorDialog
    // depends on that: its callback uses widthControl_, which is not assigned until this
    // constructor has returned.
    setWidth(width);
}

void WidthControl::setWidth(double width)
{
    width_ = width;
    const QString text = QString::number(std::lround(width)) + QStringLiteral(" px");
    label_->setText(QStringLiteral("Width — ") + text);
    slider_->setToolTip(text);
    // The half pixel of tolerance keeps the marks in step with the rounded label: 300.4 reads 300
    // px and still marks "Normal".
    for (const auto& [chip, value] : std::as_const(chips_))
        chip->setChecked(std::abs(width - value) < 0.5);
    // The slider can stand only on multiples of 20, while a width may be anything. 250 gives 50 /
    // 20 = 2.5, rounded to step 3, which means 260; without the flag valueChanged would report 260
    // and overwrite the 250. A width outside the range likewise puts the handle at one end and is
    // itself kept.
    updating_ = true;
    slider_->setValue(
        int(std::lround((std::clamp(width, double(kMinimum), double(kMaximum)) - kMinimum) / kStep)));
    updating_ = false;
}

ChoiceChip* WidthControl::chip(const QString& label) const
{
    for (const auto& [chip, value] : chips_) {
        if (chip->text() == label)
            return chip;
    }
    return nullptr;
}

// ---- CellEditor --------------------------------------------------------------------------------------

CellEditor::CellEditor(SavedPrefsStore& store, CellConfig cell, bool canRemove,
    std::function<void(CellConfig)> onChanged, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , cell_(std::move(cell))
    , onChanged_(std::move(onChanged))
    , onRemove_(std::move(onRemove))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLineEdit(cell_.title, this);
    title_->setPlaceholderText(QStringLiteral("Cell title (optional)"));
    title_->setAccessibleName(QStringLiteral("Cell title (optional)"));
    titleRow->addWidget(title_, 1);
    remove_ = new QToolButton(this);
    remove_->setIcon(MaterialIcons::icon(QStringLiteral("delete")));
    remove_->setToolTip(QStringLiteral("Remove cell"));
    remove_->setAccessibleName(QStringLiteral("Remove cell"));
    remove_->setAutoRaise(true);
    titleRow->addWidget(remove_);
    layout->addWidget(caption(QStringLiteral("Cell title (optional)"), this));
    layout->addLayout(titleRow);

    lens_ = new hollin::HollinDropdown(this);
    lens_->setAccessibleName(QStringLiteral("Lens"));
    for (ChatLens lens : kLenses)
        lens_->addItem(CellFormRules::lensLabel(lens), int(lens));
    layout->addWidget(lens_);

    listRow_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listRow_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new hollin::HollinDropdown(listRow_);
    list_->setAccessibleName(QStringLiteral("Watch list"));
    listLayout->addWidget(list_);
    layout->addWidget(listRow_);

    auto* spamRow = new QHBoxLayout;
    auto* spamLabel = new QLabel(QStringLiteral("Hide spam / emote-only"), this);
    spamRow->addWidget(spamLabel, 1);
    spam_ = new hollin::HollinSwitch(QStringLiteral("Hide spam / emote-only"), this);
    spamRow->addWidget(spam_);
    layout->addLayout(spamRow);

    keyword_ = new QLineEdit(cell_.keyword.value_or(QString()), this);
    keyword_->setPlaceholderText(QStringLiteral("e.g. giveaway"));
    keyword_->setAccessibleName(QStringLiteral("Only messages containing (optional)"));
    layout->addWidget(caption(QStringLiteral("Only messages containing (optional)"), this));
    layout->addWidget(keyword_);

    layout->addWidget(caption(QStringLiteral("Sort"), this));
    sort_ = new hollin::HollinDropdown(this);
    sort_->setAccessibleName(QStringLiteral("Sort"));
    for (CellSort sort : kSorts)
        sort_->addItem(CellFormRules::sortLabel(sort), int(sort));
    layout->addWidget(sort_);

    heightLabel_ = new QLabel(this);
    layout->addWidget(heightLabel_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(heightPreset(QStringLiteral("Full"), 1.0));
    chips->addWidget(heightPreset(QStringLiteral("Half"), 0.5));
    chips->addWidget(heightPreset(QStringLiteral("Quarter"), 0.25));
    chips->addStretch(1);
    layout->addLayout(chips);
    height_ = new PickerSlider(this);
    height_->setRange(0, CellFormRules::kHeightSteps);
    height_->setPageStep(1);
    height_->setAccessibleName(QStringLiteral("Height"));
    layout->addWidget(height_);

    setCanRemove(canRemove);
    // Runs before the edit signals are connected, so filling a new form from its cell reports no
    // change.
    showState();

    // Asked at each edit rather than kept, so a default title uses the watch-list names of that
    // moment.
    const auto lists = [this] { return store_.watchLists(); };
    connect(title_, &QLineEdit::textEdited, this, [this, lists](const QString& text) {
        emitCell(CellFormRules::titleTyped(cell_, text, keyword_->text(), lists()));
    });
    connect(lens_, &hollin::HollinDropdown::activated, this, [this, lists](int index) {
        // The entries carry the lens as an int. An index without data gives none, which lensChosen
        // takes as the "All" lens.
        const QVariant data = lens_->itemData(index);
        const std::optional<ChatLens> lens
            = data.isValid() ? std::optional<ChatLens>(ChatLens(data.toInt())) : std::nullopt;
        emitCell(CellFormRules::lensChosen(cell_, lens, title_->text(), keyword_->text(), lists()));
    });
    connect(list_, &hollin::HollinDropdown::activated, this, [this](int index) {
        CellChanges changes;
        changes.watchListId = list_->itemData(index).toString();
        emitCell(cell_.copyWith(changes));
    });
    // toggled also fires when showState calls setChecked, hence the test of updating_. The
    // dropdowns' handlers have no such test and rely on activated staying silent when showState
    // sets an index.
    connect(spam_, &QAbstractButton::toggled, this, [this](bool on) {
        if (updating_)
            return;
        CellChanges changes;
        changes.hideSpam = on;
        emitCell(cell_.copyWith(changes));
    });
    connect(keyword_, &QLineEdit::textEdited, this,
        [this](const QString& text) { emitCell(CellFormRules::keywordTyped(cell_, text)); });
    connect(sort_, &hollin::HollinDropdown::activated, this, [this](int index) {
        const QVariant data = sort_->itemData(index);
        CellChanges changes;
        changes.sort = data.isValid() ? CellSort(data.toInt()) : CellSort::newest;
        emitCell(cell_.copyWith(changes));
    });
    connect(height_, &QSlider::valueChanged, this, [this](int step) {
        if (updating_)
            return;
        CellChanges changes;
        changes.heightFactor = CellFormRules::heightAtStep(step);
        emitCell(cell_.copyWith(changes));
    });
    // Lists that change while the form is open reach the dropdown at once. Only the display is
    // renewed: cell_ keeps its id and onChanged_ is not called.
    connect(&store_, &SavedPrefsStore::watchListsChanged, this, &CellEditor::showState);
}

ChoiceChip* CellEditor::heightPreset(const QString& label, double value)
{
    auto* chip = new ChoiceChip(label, this);
    heightChips_.append({ chip, value });
    connect(chip, &QAbstractButton::clicked, this, [this, value] {
        CellChanges changes;
        changes.heightFactor = value;
        emitCell(cell_.copyWith(changes));
    });
    return chip;
}

ChoiceChip* CellEditor::heightChip(const QString& label) const
{
    for (const auto& [chip, value] : heightChips_) {
        if (chip->text() == label)
            return chip;
    }
    return nullptr;
}

void CellEditor::setCanRemove(bool canRemove)
{
    remove_->setVisible(canRemove);
    // syncEditors calls this again on each form it keeps. Unless the earlier connections were
    // dropped first they would pile up, and one click would call onRemove_ several times.
    disconnect(remove_, &QToolButton::clicked, nullptr, nullptr);
    if (canRemove)
        connect(remove_, &QToolButton::clicked, this, [this] {
            if (onRemove_)
                onRemove_();
        });
}

void CellEditor::emitCell(CellConfig cell)
{
    // The order matters: showState reads cell_, and the owner hears of the change last, when form
    // and cell agree. The next edit copies cell_, so a change not stored here would be undone by
    // it.
    cell_ = std::move(cell);
    showState();
    if (onChanged_)
        onChanged_(cell_);
}

// Leaves the title and keyword fields alone: writing the trimmed text back while a person types
// would swallow the space just typed and move the cursor.
void CellEditor::showState()
{
    updating_ = true;
    lens_->setCurrentIndex(lens_->findData(int(cell_.lens)));
    const bool watchList = cell_.lens == ChatLens::watchList;
    listRow_->setVisible(watchList);
    list_->clear();
    const QList<NamedWatchList> lists = store_.watchLists();
    for (const NamedWatchList& list : lists)
        list_->addItem(list.name, list.id);
    // A cell without a list, or with one the store does not have, shows the first entry, and cell_
    // is not changed by that. With no lists at all the index stays -1 and nothing is selected.
    int shown = cell_.watchListId ? list_->findData(*cell_.watchListId) : -1;
    if (shown < 0 && !lists.isEmpty())
        shown = 0;
    list_->setCurrentIndex(shown);
    spam_->setChecked(cell_.hideSpam);
    sort_->setCurrentIndex(sort_->findData(int(cell_.sort)));
    const QString percent = QString::number(std::lround(cell_.heightFactor * 100)) + QStringLiteral("%");
    heightLabel_->setText(CellFormRules::heightLabel(cell_.heightFactor));
    height_->setToolTip(percent);
    // A factor off the grid, such as 0.33, moves the handle to the nearest step but must stay 0.33
    // in the cell; without updating_ the handler would write 0.35 back.
    height_->setValue(CellFormRules::heightStepOf(cell_.heightFactor));
    for (const auto& [chip, value] : std::as_const(heightChips_))
        chip->setChecked(CellFormRules::chipChosen(cell_.heightFactor, value));
    updating_ = false;
}

// ---- ColumnEditorDialog ------------------------------------------------------------------------------

ColumnEditorDialog::ColumnEditorDialog(
    SavedPrefsStore& store, std::optional<ColumnConfig> column, bool comments, QWidget* parent)
    : QWidget(parent)
    , store_(store)
{
    setObjectName(QStringLiteral("columnEditorDialog"));
    setMaximumSize(480, 640);
    if (column) {
        id_ = column->id;
        width_ = column->width;
        cells_ = column->cells;
    } else {
        // The id is needed now, before anything is stored, because the ids of the cells are built
        // from it.
        id_ = comments ? store.newCommentColumnId(QStringLiteral("col")) : store.newColumnId();
        width_ = 300;
        cells_ = { defaultCell(id_ + QStringLiteral("_c0")) };
    }
    cellCounter_ = int(cells_.size());
    for (const CellConfig& cell : std::as_const(cells_))
        usedIds_.insert(cell.id);

    DialogCard card(this, column ? QStringLiteral("Edit column") : QStringLiteral("New column"));
    heading_ = card.title();
    // The control does not redraw itself on a click or a slide. This callback keeps the width for
    // current() and hands it back through setWidth, which renews the label, the chips' marks and
    // the slider.
    widthControl_ = new WidthControl(
        width_,
        [this](double width) {
            width_ = width;
            widthControl_->setWidth(width);
        },
        this);
    card.body()->addWidget(widthControl_);

    auto* cellsRow = new QHBoxLayout;
    cellsRow->addWidget(new QLabel(QStringLiteral("Cells (stacked views)"), this), 1);
    addCell_ = new QPushButton(QStringLiteral("Add cell"), this);
    MaterialIcons::setButtonIcon(addCell_, QStringLiteral("add"));
    addCell_->setFlat(true);
    cellsRow->addWidget(addCell_);
    card.body()->addLayout(cellsRow);
    connect(addCell_, &QPushButton::clicked, this, &ColumnEditorDialog::addCell);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("columnEditorCells"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* editors = new QWidget(scroll_);
    editorsLayout_ = new QVBoxLayout(editors);
    editorsLayout_->setContentsMargins(0, 0, 0, 0);
    editorsLayout_->setSpacing(8);
    scroll_->setWidget(editors);
    scroll_->setMinimumHeight(280);
    card.body()->addWidget(scroll_, 1);

    cancel_ = card.addButton(QStringLiteral("Cancel"));
    save_ = card.addButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("dialogConfirm"));
    connect(cancel_, &QPushButton::clicked, this, &ColumnEditorDialog::cancel);
    connect(save_, &QPushButton::clicked, this, &ColumnEditorDialog::save);
    syncEditors();
}

QString ColumnEditorDialog::newCellId()
{
    // The counter starts at the number of cells, so after cells were removed in an earlier edit it can
    // name a cell the column still holds. Ids key the forms: step past every id the column held during
    // this visit, so a new cell never takes over a form or an id that is or was in use.
    for (;;) {
        // If the column opened with cells ending in _c0 and _c2, the counter starts at 2: _c2 is
        // taken, so the loop goes round once more and returns _c3, leaving the counter at 4.
        const QString id = id_ + QStringLiteral("_c") + QString::number(cellCounter_++);
        if (!usedIds_.contains(id)) {
            usedIds_.insert(id);
            return id;
        }
    }
}

void ColumnEditorDialog::addCell()
{
    CellConfig cell = defaultCell(newCellId());
    cell.heightFactor = 0.5;
    cells_.append(cell);
    syncEditors();
    // The new form goes below the others, likely out of sight: lay the panel out now, so that its height
    // and the scroll range include the form, and bring the form into view at once (all of it when it fits,
    // else its top). Scrolling on the event loop's next turn left it below the fold whenever the panel
    // had not grown yet.
    if (CellEditor* added = editors_.value(cell.id)) {
        QWidget* panel = scroll_->widget();
        // A layout shows a new child only on the event loop's next turn, and leaves it out until then.
        added->show();
        editorsLayout_->activate();
        panel->resize(scroll_->viewport()->width(),
            std::max(scroll_->viewport()->height(), panel->sizeHint().height()));
        QScrollBar* bar = scroll_->verticalScrollBar();
        const QRect form = added->geometry();
        const int visible = scroll_->viewport()->height();
        // Scrolls only when part of the form is out of view. With a viewport 280 high, a form from
        // 600 to 849 gives min(600, 570) = 570, which sets its lower edge on the viewport's; one
        // from 600 to 899 is too tall and gives min(600, 620) = 600, its top. QRect's bottom() is
        // the last row inside the form, hence the + 1.
        if (form.bottom() >= bar->value() + visible || form.top() < bar->value())
            bar->setValue(std::min(form.top(), form.bottom() + 1 - visible));
    }
}

void ColumnEditorDialog::removeCell(int index)
{
    if (index < 0 || index >= cells_.size())
        return;
    cells_.removeAt(index);
    // The column keeps at least one cell. The removed id is still in usedIds_, so the replacement
    // gets another id and with it a fresh form instead of the old one with its typed text.
    if (cells_.isEmpty())
        cells_.append(defaultCell(newCellId()));
    syncEditors();
}

// Changes the working copy alone: the form that reports an edit already shows it, and a call from
// elsewhere does not refresh the form. An index of -1, which indexOf gives for a form whose cell
// is gone, is ignored.
void ColumnEditorDialog::updateCell(int index, CellConfig cell)
{
    if (index >= 0 && index < cells_.size())
        cells_[index] = std::move(cell);
}

void ColumnEditorDialog::syncEditors()
{
    QHash<QString, CellEditor*> kept;
    // Deletes only the layout's items. The forms belong to the panel and live on, to be added
    // again in the order of cells_; the stretch at the end goes too and is made anew below.
    while (editorsLayout_->count() > 0)
        delete editorsLayout_->takeAt(0);
    const bool canRemove = cells_.size() > 1;
    for (const CellConfig& cell : std::as_const(cells_)) {
        // take() moves each form still needed out of editors_, so whatever is left there after the
        // loop belongs to cells that are gone. A kept form is not refilled from its cell, and so
        // keeps its text as typed.
        CellEditor* editor = editors_.take(cell.id);
        const QString id = cell.id;
        if (!editor) {
            // The form finds its cell by id, as cells before it may come and go.
            auto indexOf = [this, id] {
                for (int i = 0; i < cells_.size(); ++i) {
                    if (cells_[i].id == id)
                        return i;
                }
                return -1;
            };
            editor = new CellEditor(
                store_, cell, canRemove,
                [this, indexOf](CellConfig changed) { updateCell(indexOf(), std::move(changed)); },
                [this, indexOf] { removeCell(indexOf()); }, editorsLayout_->parentWidget());
        } else {
            editor->setCanRemove(canRemove);
        }
        kept.insert(id, editor);
        editorsLayout_->addWidget(editor);
    }
    editorsLayout_->addStretch(1);
    // Deletion has to wait for the event loop: a removal runs inside the clicked signal of the
    // form's own button, and deleting at once would destroy that button and the callback still
    // running.
    for (CellEditor* gone : std::as_const(editors_))
        gone->deleteLater();
    editors_ = kept;
}

QList<CellEditor*> ColumnEditorDialog::cellEditors() const
{
    // Goes by cells_, since a QHash has no order of its own. Each cell has its form here because
    // syncEditors follows each change to the set of cells.
    QList<CellEditor*> list;
    for (const CellConfig& cell : cells_)
        list.append(editors_.value(cell.id));
    return list;
}

void ColumnEditorDialog::save() { finish(current()); }

void ColumnEditorDialog::cancel() { finish(std::nullopt); }

void ColumnEditorDialog::finish(std::optional<ColumnConfig> result)
{
    // Without an overlay around the dialog there is nobody to take the answer, and Save and Cancel
    // do nothing.
    ModalOverlay* overlay = ModalOverlay::of(this);
    if (!overlay)
        return;
    if (result)
        overlay->finish(QVariant::fromValue(*result));
    else
        overlay->finish();
}

// ---- showColumnEditor --------------------------------------------------------------------------------

QCoro::Task<std::optional<ColumnConfig>> showColumnEditor(
    QWidget* from, std::optional<ColumnConfig> column, SavedPrefsStore& store, bool comments)
{
    if (!from)
        co_return std::nullopt;
    // The dialog and its forms hold `store` by reference, so it must outlive them, also while this
    // coroutine is suspended at the co_await.
    auto* dialog = new ColumnEditorDialog(store, std::move(column), comments);
    auto* overlay = new ModalOverlay(from, dialog);
    overlay->open();
    const std::optional<QVariant> answer = co_await overlay->result();
    if (!answer)
        co_return std::nullopt;
    // Unpacks what finish() wrapped with QVariant::fromValue. Both places must name the same type,
    // since value() gives a default-constructed column when it cannot convert.
    co_return answer->value<ColumnConfig>();
}

} // namespace corvalis

#include "moc_column_editor.cpp"
