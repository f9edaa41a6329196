/*
 * Two list pages over SavedPrefsStore: one lifts the hiding of authors, the other adds and removes
 * ignored words. Neither keeps a copy of its list. A button changes the store, the store's change
 * signal calls rebuild(), and that reads the list again, sorts it and replaces the body.
 */
#include "app/features/lists/hidden_users_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "platform/icons/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis {

namespace {

// Works on its own copy, so the caller's list stays as it is. QString's operator< compares code
// units and not by locale, so "Zoe" comes before "adam".
QStringList sorted(QStringList words)
{
    std::sort(words.begin(), words.end());
    return words;
}

} // namespace

HiddenUsersScreen::HiddenUsersScreen(SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Hidden users"), parent)
    , prefs_(prefs)
{
    connect(&prefs_, &SavedPrefsStore::hiddenAuthorsChanged, this, &HiddenUsersScreen::rebuild);
    rebuild();
}

void HiddenUsersScreen::rebuild()
{
    const QStringList names = sorted(prefs_.hiddenAuthors().toList());
    if (names.isEmpty()) {
        setBody(centredText(QStringLiteral("No one’s hidden. Tap a name in a chat or comments and choose "
                                           "“Hide messages from this person” to hide them everywhere.")));
        return;
    }
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    for (const QString& name : names) {
        auto* row = new ListRow(rowIcon(QStringLiteral("person_off")), name);
        QPushButton* unhide = textButton(QStringLiteral("visibility"), QStringLiteral("Unhide"));
        // The handler holds its own copy of the name, since the loop variable is gone by the time
        // of the click.
        connect(unhide, &QPushButton::clicked, this, [this, name] { prefs_.unhideAuthor(name); });
        row->addTrailing(unhide);
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

// The input row goes into the header and not the body, because rebuild() replaces the body at each
// change and would take half-typed text and the focus with it.
IgnoredWordsScreen::IgnoredWordsScreen(SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Ignored words"), parent)
    , prefs_(prefs)
{
    auto* input = new QHBoxLayout;
    input->setContentsMargins(16, 12, 16, 0);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Add a word to ignore"));
    field_->addAction(MaterialIcons::icon(QStringLiteral("block")), QLineEdit::LeadingPosition);
    input->addWidget(field_, 1);
    auto* addButton = new QPushButton(QStringLiteral("Add"), this);
    // Inside a QDialog an auto-default button is also pressed by Enter; together with
    // returnPressed below, that would submit the word twice.
    addButton->setAutoDefault(false);
    input->addWidget(addButton);
    header()->addLayout(input);
    header()->addWidget(smallNote(QStringLiteral("Ignored words never appear as topic chips. Chatters’ names "
                                                 "and IDs are excluded automatically, so you "
                                                 "don’t need to add them.")));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    header()->addWidget(divider);

    connect(field_, &QLineEdit::returnPressed, this, [this] { add(); });
    connect(addButton, &QPushButton::clicked, this, [this] { add(); });
    connect(&prefs_, &SavedPrefsStore::ignoredTopicsChanged, this, &IgnoredWordsScreen::rebuild);
    rebuild();
}

// Stores the trimmed word; blank input is ignored and left in the field. Return and the Add button
// both end up here.
QCoro::Task<void> IgnoredWordsScreen::add()
{
    const QString word = field_->text().trimmed();
    if (word.isEmpty())
        co_return;
    QPointer<IgnoredWordsScreen> self(this);
    co_await prefs_.ignoreTopic(word);
    // Cleared after the store has finished, so the text is still there if the call throws. The
    // field belongs to the screen, which may have been destroyed during the await.
    if (self)
        field_->clear();
}

void IgnoredWordsScreen::rebuild()
{
    const QStringList words = sorted(prefs_.ignoredTopics().toList());
    if (words.isEmpty()) {
        setBody(
            centredText(QStringLiteral("No ignored words yet. Add one above, or long-press a topic chip on "
                                       "the Watch screen and choose “Ignore”.")));
        return;
    }
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    for (const QString& word : words) {
        auto* row = new ListRow(rowIcon(QStringLiteral("block")), word);
        QPushButton* remove = textButton(QStringLiteral("undo"), QStringLiteral("Remove"));
        // Removal needs no redraw here: ignoredTopicsChanged is connected to rebuild().
        connect(remove, &QPushButton::clicked, this, [this, word] { prefs_.unignoreTopic(word); });
        row->addTrailing(remove);
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

} // namespace corvalis

#include "moc_hidden_users_screen.cpp"
