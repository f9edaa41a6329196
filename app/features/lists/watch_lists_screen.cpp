/*
 * Manages named lists of people: the screen creates, renames, deletes and expands lists, and a
 * bottom sheet adds people to one of them. Both read the store afresh whenever they redraw. The
 * screen redraws on the store's change signal, whereas the sheet does so itself after typing and
 * after an add. Actions that need a name or a confirmation are coroutines; they take copies of the
 * list and, after the wait, check that the screen still exists before they write.
 */
#include "app/features/lists/watch_lists_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/features/lists/list_rules.h"
#include "app/message_list/member_avatar.h"
#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/text_prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

QLabel* boldHeading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font = hollin::scaledFont(font, 0.9);
    label->setFont(font);
    label->setContentsMargins(16, 8, 16, 4);
    return label;
}

} // namespace

// The sheet keeps the list's id and looks the list up on each redraw, so people just added are
// taken into account. The name serves the heading alone.
AddPeopleSheet::AddPeopleSheet(SavedPrefsStore& prefs, QString listId, QString listName, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , listId_(std::move(listId))
    , listName_(std::move(listName))
{
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Add people to “%1”").arg(listName_));
    // A QLabel guesses the format by default; plain text makes a list name with tags in it appear
    // as typed.
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font = hollin::scaledFont(font, 1.2);
    heading->setFont(font);
    column->addWidget(heading);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Type a username to add or search"));
    field_->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    column->addWidget(field_);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows_, 1);

    // textEdited reports the user's typing and not text set by code, so add() resets query_ and
    // redraws by itself.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        query_ = text;
        rebuild();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { add(field_->text()); });
    rebuild();
    field_->setFocus();
}

void AddPeopleSheet::rebuild()
{
    // takeAt() hands the layout item over to the caller, hence the delete below. The closing
    // stretch is an item without a widget, so the pointer has to be tested.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr); // the row clicked may be the one going
            // Deletion waits for the event loop, because this can run inside the clicked handler
            // of the very row being removed.
            widget->deleteLater();
        }
        delete item;
    }
    const QString q = query_.trimmed().toLower();
    const std::optional<NamedWatchList> list = prefs_.listById(listId_);
    const QList<SubscribedChannel> suggestions = peopleSuggestions(prefs_.subscriptions(), query_, list);

    // The typed name gets its own row unless it is blank or already in the list. It can stand
    // beside suggestions, as people need not be among the subscriptions.
    if (!q.isEmpty() && !(list && list->contains(query_))) {
        auto* row = new ListRow(rowIcon(QStringLiteral("add"), 28),
            QStringLiteral("Add “%1”").arg(query_.trimmed()),
            QStringLiteral("Matches this chat display name"));
        row->setObjectName(QStringLiteral("addTyped"));
        row->setClickable(true);
        connect(row, &ListRow::clicked, this, [this] { add(query_); });
        rowsLayout_->addWidget(row);
    }
    // The hint shows when there is neither a query nor a suggestion; for typed text without
    // matches the “Add” row above has to do.
    if (!suggestions.isEmpty()) {
        rowsLayout_->addWidget(boldHeading(QStringLiteral("From your subscriptions")));
        for (const SubscribedChannel& channel : suggestions) {
            auto* row = new ListRow(rowIcon(QStringLiteral("person"), 28), channel.title);
            row->setObjectName(QStringLiteral("suggestion"));
            row->setMinimumHeight(40);
            row->setClickable(true);
            row->addTrailing(rowIcon(QStringLiteral("add"), 24));
            connect(row, &ListRow::clicked, this, [this, title = channel.title] { add(title); });
            rowsLayout_->addWidget(row);
        }
    } else if (q.isEmpty()) {
        rowsLayout_->addWidget(centredText(QStringLiteral("Type a name to add it. Suggestions come from your "
                                                          "saved subscriptions (load them under Profile → My "
                                                          "subscriptions).")));
    }
    rowsLayout_->addStretch();
}

// The text is taken by value because callers pass query_, which is cleared below.
QCoro::Task<void> AddPeopleSheet::add(QString text)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        co_return;
    // The sheet can be closed while the store is writing, and the steps after the wait use its
    // widgets.
    QPointer<AddPeopleSheet> self(this);
    co_await prefs_.addToList(listId_, name);
    if (!self)
        co_return;
    // The sheet stays open, ready for the next name. The redraw reads the list again, so a channel
    // just added drops out of the suggestions.
    field_->clear();
    query_.clear();
    rebuild();
}

WatchListsScreen::WatchListsScreen(SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Watch lists"), parent)
    , prefs_(prefs)
{
    connect(addFloatingButton(QStringLiteral("add"), QStringLiteral("New list")), &QPushButton::clicked, this,
        [this] { createList(); });
    connect(&prefs_, &SavedPrefsStore::watchListsChanged, this, &WatchListsScreen::rebuild);
    rebuild();
}

// Draws each list as a row followed by a details block with its members. The widgets are made anew
// each time, so which lists are open is remembered by id in expanded_; without it, removing a
// member would close the list being edited.
void WatchListsScreen::rebuild()
{
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    for (const NamedWatchList& list : prefs_.watchLists()) {
        auto* row
            = new ListRow(rowIcon(QStringLiteral("star")), list.name, peopleCountText(list.members.size()));
        row->setObjectName(QStringLiteral("list:") + list.id);
        row->setClickable(true);
        QToolButton* more = iconButton(QStringLiteral("more_vert"), QStringLiteral("Options"));
        more->setPopupMode(QToolButton::InstantPopup);
        // The menu is a child of its button and goes away with the row. Its actions hold copies of
        // the list, so they don't depend on the loop variable.
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Rename"), this, [this, list] { rename(list); });
        menu->addAction(QStringLiteral("Delete"), this, [this, list] { confirmDelete(list); });
        more->setMenu(menu);
        row->addTrailing(more);
        rows->addWidget(row);

        auto* details = new QWidget;
        details->setVisible(expanded_.contains(list.id));
        auto* detailRows = new QVBoxLayout(details);
        detailRows->setContentsMargins(56, 0, 8, 8);
        QPushButton* addPeopleButton = textButton(QStringLiteral("person_add"), QStringLiteral("Add people"));
        connect(addPeopleButton, &QPushButton::clicked, this, [this, list] { addPeople(list); });
        detailRows->addWidget(addPeopleButton, 0, Qt::AlignLeft);
        if (list.members.isEmpty()) {
            auto* none = new QLabel(
                QStringLiteral("No one yet — use “Add people”, or tap a name in the chat during a live."));
            none->setWordWrap(true);
            detailRows->addWidget(none);
        }
        for (const QString& member : list.members) {
            auto* memberRow = new ListRow(new MemberAvatar(prefs_, member), member);
            memberRow->setMinimumHeight(40);
            QToolButton* remove = iconButton(QStringLiteral("close"), QStringLiteral("Remove"));
            // Only the list's id and the name are captured; the row goes away when the store's
            // signal leads to a redraw.
            connect(remove, &QToolButton::clicked, this,
                [this, id = list.id, member] { prefs_.removeFromList(id, member); });
            memberRow->addTrailing(remove);
            detailRows->addWidget(memberRow);
        }
        rows->addWidget(details);
        // Opening and closing changes the existing widget directly, without a redraw. expanded_ is
        // updated alongside it so that the next rebuild() restores the same state.
        connect(row, &ListRow::clicked, this, [this, details, id = list.id] {
            const bool open = !details->isVisible();
            details->setVisible(open);
            if (open)
                expanded_.insert(id);
            else
                expanded_.remove(id);
        });
    }
    rows->addStretch();
    setBody(body);
}

// Asks for a list name and treats blank input like a cancelled dialog, so callers get a trimmed,
// non-empty name or nothing: “ Friends ” gives “Friends”.
QCoro::Task<std::optional<QString>> WatchListsScreen::promptName(QString title, QString initial)
{
    TextPromptRequest request;
    request.title = std::move(title);
    request.hint = QStringLiteral("e.g. Regulars, Friends, Mods");
    request.initialText = std::move(initial);
    const std::optional<QString> answer = co_await TextPromptDialog::ask(this, request);
    if (!answer || answer->trimmed().isEmpty())
        co_return std::nullopt;
    co_return answer->trimmed();
}

QCoro::Task<void> WatchListsScreen::createList()
{
    // The screen may go away while the prompt is open, and prefs_ is reached through it.
    QPointer<WatchListsScreen> self(this);
    const std::optional<QString> name = co_await promptName(QStringLiteral("New watch list"));
    if (self && name)
        co_await prefs_.createList(*name);
}

QCoro::Task<void> WatchListsScreen::rename(NamedWatchList list)
{
    QPointer<WatchListsScreen> self(this);
    const std::optional<QString> name = co_await promptName(QStringLiteral("Rename list"), list.name);
    // The store gets just the id and the new name, so members changed while the prompt was open
    // are not overwritten by the older copy.
    if (self && name)
        co_await prefs_.renameList(list.id, *name);
}

QCoro::Task<void> WatchListsScreen::confirmDelete(NamedWatchList list)
{
    QPointer<WatchListsScreen> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(list.name);
    request.text = QStringLiteral(
        "The list and its members will be removed. Any column using it will fall back to empty.");
    request.confirmLabel = QStringLiteral("Delete");
    request.destructive = true;
    // The operands must stay in this order: && runs left to right, so self is tested after the
    // wait and not before it.
    if (co_await ConfirmDialog::ask(this, request) && self)
        co_await prefs_.deleteList(list.id);
}

// Nothing follows the wait that uses the screen, so no pointer check is needed here.
QCoro::Task<void> WatchListsScreen::addPeople(NamedWatchList list)
{
    SheetOptions options;
    // The sheet opens at 0.6, between its limits of 0.25 and 0.9.
    options.initialFraction = 0.6;
    options.minFraction = 0.25;
    options.maxFraction = 0.9;
    co_await showBottomSheet(this, new AddPeopleSheet(prefs_, list.id, list.name), options);
}

} // namespace corvalis

#include "moc_watch_lists_screen.cpp"
