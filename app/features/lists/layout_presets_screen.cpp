/*
 * Lists the saved dashboard layouts and offers to save, apply, rename and delete them. The page
 * changes nothing in its own list: each action is a coroutine that asks the user where needed and
 * then calls SavedPrefsStore, whose layoutPresetsChanged signal makes rebuild() draw the rows
 * again. Presets are passed to the actions by value, since a rebuild during a dialog discards the
 * menu that started the action.
 */
#include "app/features/lists/layout_presets_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/text_prompt_dialog.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

LayoutPresetsScreen::LayoutPresetsScreen(SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Layout presets"), parent)
    , prefs_(prefs)
{
    connect(addFloatingButton(QStringLiteral("save"), QStringLiteral("Save current")), &QPushButton::clicked,
        this, [this] { saveCurrent(); });
    connect(&prefs_, &SavedPrefsStore::layoutPresetsChanged, this, &LayoutPresetsScreen::rebuild);
    rebuild();
}

void LayoutPresetsScreen::rebuild()
{
    const QList<LayoutPreset> presets = prefs_.layoutPresets();
    if (presets.isEmpty()) {
        setBody(centredText(QStringLiteral(
            "No saved layouts yet.\n\nArrange the dashboard how you like (columns, filters, sizes), then "
            "“Save "
            "current” — or use “Save layout for this channel” on the Watch screen so it auto-loads when you "
            "watch that channel.")));
        return;
    }
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    // Part of the body and not of the header, so the note is absent while the list is empty and
    // the longer text above is shown instead.
    rows->addWidget(
        smallNote(QStringLiteral("Bind a layout to a channel from the Watch screen’s layout button "
                                 "— it then loads automatically for that channel.")));
    for (const LayoutPreset& preset : presets) {
        auto* row = new ListRow(rowIcon(QStringLiteral("dashboard")), preset.name, preset.summary());
        // Lets a long summary be cut off instead of widening the row.
        row->subtitleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QToolButton* more = iconButton(QStringLiteral("more_vert"), QStringLiteral("Options"));
        // The button has no action of its own, so a plain click opens the menu.
        more->setPopupMode(QToolButton::InstantPopup);
        // Owned by the button, so it goes away with the row at the next rebuild.
        auto* menu = new QMenu(more);
        // Each handler carries its own copy of the preset. The data string gives the action a
        // fixed key that does not depend on its visible text.
        menu->addAction(QStringLiteral("Apply now"), this, [this, preset] { applyNow(preset); })
            ->setData(QStringLiteral("apply"));
        menu->addAction(QStringLiteral("Rename"), this, [this, preset] { rename(preset); })
            ->setData(QStringLiteral("rename"));
        menu->addAction(QStringLiteral("Delete"), this, [this, preset] { remove(preset); })
            ->setData(QStringLiteral("delete"));
        more->setMenu(menu);
        row->addTrailing(more);
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

// Cancelling and a blank answer both give nullopt, so callers have one case to handle: "   "
// counts as no name, and " Q&A view " comes back as "Q&A view". The strings are taken by value
// because a coroutine's reference parameters may dangle once it suspends. No member is touched
// after the await, but callers must still test that the screen exists.
QCoro::Task<std::optional<QString>> LayoutPresetsScreen::promptName(QString title, QString initial)
{
    TextPromptRequest request;
    request.title = std::move(title);
    request.hint = QStringLiteral("e.g. Q&A view");
    request.initialText = std::move(initial);
    const std::optional<QString> answer = co_await TextPromptDialog::ask(this, request);
    if (!answer || answer->trimmed().isEmpty())
        co_return std::nullopt;
    co_return answer->trimmed();
}

QCoro::Task<void> LayoutPresetsScreen::saveCurrent()
{
    QPointer<LayoutPresetsScreen> self(this);
    const std::optional<QString> name = co_await promptName(QStringLiteral("Save current dashboard"));
    if (!self || !name)
        co_return;
    // The stored preset is kept because the notice below quotes its name, not the text that was
    // typed.
    const LayoutPreset saved = co_await prefs_.saveLayoutPreset(std::nullopt, *name);
    if (!self)
        co_return;
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(QStringLiteral("Saved “%1”").arg(saved.name));
}

// Needs no pointer to the screen: after the await it uses just the notice host, found beforehand,
// and its own copy of the preset. The notice can thus appear even if the page was closed
// meanwhile.
QCoro::Task<void> LayoutPresetsScreen::applyNow(LayoutPreset preset)
{
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    co_await prefs_.applyLayoutPreset(preset.id);
    if (notices)
        notices->show(QStringLiteral("Applied “%1” to the dashboard").arg(preset.name));
}

QCoro::Task<void> LayoutPresetsScreen::rename(LayoutPreset preset)
{
    QPointer<LayoutPresetsScreen> self(this);
    const std::optional<QString> name = co_await promptName(QStringLiteral("Rename layout"), preset.name);
    if (!self || !name)
        co_return;
    // The id picks the preset, so two layouts with the same name are not confused.
    co_await prefs_.renameLayoutPreset(preset.id, *name);
}

QCoro::Task<void> LayoutPresetsScreen::remove(LayoutPreset preset)
{
    QPointer<LayoutPresetsScreen> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete “%1”?").arg(preset.name);
    request.text
        = QStringLiteral("The layout is removed, and any channels set to auto-load it will stop doing so.");
    request.confirmLabel = QStringLiteral("Delete");
    request.destructive = true;
    // The answer is awaited first and `self` tested after it, because the screen can vanish while
    // the question is open; prefs_ may be read only past this line.
    if (!co_await ConfirmDialog::ask(this, request) || !self)
        co_return;
    co_await prefs_.deleteLayoutPreset(preset.id);
}

} // namespace corvalis

#include "moc_layout_presets_screen.cpp"
