/*
 * Shows the auto-post rules as a list and edits one rule at a time in a modal dialog. The screen
 * draws its rows from the preferences store and sends changes back to it; the store's change
 * signal then triggers a full rebuild, so the handlers don't update rows themselves. Adding and
 * editing are coroutines that wait for EditRuleDialog::ask. Inside the dialog the input handlers
 * write to a draft and call refresh(), and saving turns that draft into the rule that ask()
 * returns.
 */
#include "app/features/lists/scheduled_messages_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_chip.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Counted in UTF-16 units by both the field and the counter, so they agree: “Hi 👍” counts as 5,
// because the emoji takes two units.
constexpr int kMaxMessageLength = 200;

QLabel* labelled(QVBoxLayout* into, const QString& text)
{
    auto* label = new QLabel(text);
    into->addWidget(label);
    return label;
}

} // namespace

// draft_ is built from the member rule_, because the parameter has already been moved from by
// then. The fields get their first values before the signals are connected, so filling them
// doesn't run the handlers; the refresh() at the end sets the counter, prompt and warning instead.
EditRuleDialog::EditRuleDialog(std::optional<ScheduledMessage> rule, QWidget* parent)
    : QWidget(parent)
    , rule_(std::move(rule))
    , draft_(RuleDraft::forRule(rule_))
    , result_(std::make_shared<std::optional<ScheduledMessage>>())
{
    setObjectName(QStringLiteral("editRuleDialog"));
    DialogCard card(this, rule_ ? QStringLiteral("Edit message") : QStringLiteral("Add message"));
    QVBoxLayout* body = card.body();

    labelled(body, QStringLiteral("Message"));
    text_ = new QLineEdit(draft_.text);
    text_->setPlaceholderText(QStringLiteral("e.g. Remember to like the stream! 👍"));
    text_->setMaxLength(kMaxMessageLength);
    body->addWidget(text_);
    count_ = new QLabel;
    count_->setAlignment(Qt::AlignRight);
    count_->setForegroundRole(QPalette::PlaceholderText);
    body->addWidget(count_);

    // The two segments as the kit's filter chips in one exclusive group: the chosen one is filled and
    // ticked, the other outlined with its own icon.
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(8);
    // A QButtonGroup is exclusive by default, so a click on the chosen chip leaves it checked and
    // one kind stays selected.
    auto* group = new QButtonGroup(this);
    auto* repeat = new hollin::HollinChip(QStringLiteral("Repeat"));
    repeat->setIconName(QStringLiteral("repeat"));
    auto* once = new hollin::HollinChip(QStringLiteral("Once"));
    once->setIconName(QStringLiteral("timer"));
    repeat_ = repeat;
    once_ = once;
    for (QAbstractButton* segment : { repeat_, once_ }) {
        segment->setCheckable(true);
        group->addButton(segment);
        kinds->addWidget(segment);
    }
    kinds->addStretch(1);
    (draft_.kind == ScheduleKind::repeat ? repeat_ : once_)->setChecked(true);
    body->addLayout(kinds);

    prompt_ = labelled(body, {});
    auto* times = new QHBoxLayout;
    auto numberField = [&](const QString& label, qint64 value) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(label));
        auto* field = new QLineEdit(QString::number(value));
        column->addWidget(field);
        times->addLayout(column);
        return field;
    };
    minutes_ = numberField(QStringLiteral("Minutes"), draft_.minutes);
    seconds_ = numberField(QStringLiteral("Seconds"), draft_.seconds);
    body->addLayout(times);

    floorWarning_ = new QLabel(kFloorWarning);
    floorWarning_->setWordWrap(true);
    // Only the text role of a copied palette is changed, so the label keeps its other colours. The
    // error colour is read once, when the dialog is built.
    QPalette warning = floorWarning_->palette();
    warning.setColor(
        QPalette::WindowText, hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.error));
    floorWarning_->setPalette(warning);
    QFont small = floorWarning_->font();
    small = hollin::scaledFont(small, 0.85);
    floorWarning_->setFont(small);
    body->addWidget(floorWarning_);

    cancel_ = card.addButton(QStringLiteral("Cancel"));
    save_ = card.addButton(QStringLiteral("Save"));

    connect(text_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.text = text;
        refresh();
    });
    // clicked comes from the user's press and not from setChecked(); toggled would also fire on
    // the chip that loses its tick.
    connect(repeat_, &QAbstractButton::clicked, this, [this] {
        draft_.kind = ScheduleKind::repeat;
        refresh();
    });
    connect(once_, &QAbstractButton::clicked, this, [this] {
        draft_.kind = ScheduleKind::once;
        refresh();
    });
    connect(minutes_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.minutes = RuleDraft::parseNumber(text);
        refresh();
    });
    // The two fields are simply added up, so 1 minute and 90 seconds make a draft of 150 seconds.
    connect(seconds_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.seconds = RuleDraft::parseNumber(text);
        refresh();
    });
    // Ends the overlay without a value, whereas save() passes true. A dialog that isn't inside an
    // overlay ignores the click.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish();
    });
    connect(save_, &QPushButton::clicked, this, &EditRuleDialog::save);
    refresh();
    text_->setFocus();
}

// Derives the labels from the draft and the message field. It writes to labels and to no input
// field, so the handlers that call it are not triggered again.
void EditRuleDialog::refresh()
{
    count_->setText(QStringLiteral("%1/%2").arg(text_->text().size()).arg(kMaxMessageLength));
    prompt_->setText(draft_.kind == ScheduleKind::repeat
            ? QStringLiteral("Post every…")
            : QStringLiteral("Post once, this long after the stream connects…"));
    // A repeat at 0 minutes 59 seconds shows the warning and one at 1 minute hides it; a once rule
    // may come earlier without it.
    floorWarning_->setVisible(draft_.showsFloorWarning());
}

void EditRuleDialog::save()
{
    // Blank text gives no rule, and the dialog then stays open with what was typed.
    std::optional<ScheduledMessage> rule = ruleFromDraft(rule_, draft_);
    if (!rule)
        return;
    *result_ = std::move(rule);
    // The result has to be stored before this call, since ending the overlay lets ask() go on and
    // read it.
    if (auto* overlay = ModalOverlay::of(this))
        overlay->finish(true);
}

QCoro::Task<std::optional<ScheduledMessage>> EditRuleDialog::ask(
    QWidget* from, std::optional<ScheduledMessage> rule)
{
    if (!from)
        co_return std::nullopt;
    auto* dialog = new EditRuleDialog(std::move(rule));
    // ask() keeps its own share of the result holder, so after the wait it can read the answer
    // without touching the dialog, which may be gone by then.
    const auto result = dialog->result_;
    auto* overlay = new ModalOverlay(from, dialog);
    overlay->open();
    // Asked for again once the overlay is open, because the constructor set the focus before the
    // dialog was on screen.
    dialog->text_->setFocus();
    const std::optional<QVariant> answer = co_await overlay->result();
    if (!answer)
        co_return std::nullopt;
    co_return *result;
}

ScheduledMessagesScreen::ScheduledMessagesScreen(SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Scheduled messages"), parent)
    , prefs_(prefs)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object.
    connect(addFloatingButton(QStringLiteral("add"), QStringLiteral("Add message")), &QPushButton::clicked,
        this, [this] { add(); });
    connect(&prefs_, &SavedPrefsStore::scheduledMessagesChanged, this, &ScheduledMessagesScreen::rebuild);
    rebuild();
}

void ScheduledMessagesScreen::rebuild()
{
    const QList<ScheduledMessage> rules = prefs_.scheduledMessages();
    if (rules.isEmpty()) {
        setBody(centredText(QStringLiteral(
            "No scheduled messages yet.\n\nAdd a message to have it posted automatically while you watch a "
            "live "
            "— e.g. \"Remember to like!\" every 10 minutes, or a welcome at 2 minutes in.\n\nArm them for a "
            "stream from the Watch screen (the clock icon).")));
        return;
    }
    // rowsBody() sets this pointer to the layout that the rows below are added to.
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    rows->addWidget(smallNote(QStringLiteral("These post to the live chat as you and use your own YouTube "
                                             "quota. Turn a rule on/off with its switch; "
                                             "arm the whole set for a stream on the Watch screen.")));
    for (const ScheduledMessage& rule : rules) {
        auto* row = new ListRow(
            rowIcon(rule.kind == ScheduleKind::repeat ? QStringLiteral("repeat") : QStringLiteral("timer")),
            rule.text, describeSchedule(rule));
        row->titleLabel()->setWordWrap(true);
        // A long message wraps but is cut off at the height of two text lines, so one rule can't
        // fill the screen.
        row->titleLabel()->setMaximumHeight(row->titleLabel()->fontMetrics().lineSpacing() * 2);
        row->setClickable(true);
        connect(row, &ListRow::clicked, this, [this, rule] { edit(rule); });
        auto* enabled = new hollin::HollinSwitch(QStringLiteral("Enabled"));
        // Set before toggled is connected; otherwise drawing an enabled rule would write it back
        // to the store.
        enabled->setChecked(rule.enabled);
        // The handler holds its own copy of the rule, as the list it came from ends with
        // rebuild(). Only the enabled flag differs in what is sent back.
        connect(enabled, &QAbstractButton::toggled, this, [this, rule](bool on) {
            ScheduledMessage changed = rule;
            changed.enabled = on;
            prefs_.updateScheduledMessage(changed);
        });
        row->addTrailing(enabled);
        QToolButton* remove = iconButton(QStringLiteral("delete"), QStringLiteral("Remove"));
        connect(
            remove, &QToolButton::clicked, this, [this, id = rule.id] { prefs_.removeScheduledMessage(id); });
        row->addTrailing(remove);
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

QCoro::Task<void> ScheduledMessagesScreen::add()
{
    // The screen may be destroyed while the dialog is open. prefs_ is reached through this, so
    // self has to be checked after the wait and before the store is used.
    QPointer<ScheduledMessagesScreen> self(this);
    const std::optional<ScheduledMessage> rule = co_await EditRuleDialog::ask(this, std::nullopt);
    if (self && rule)
        co_await prefs_.addScheduledMessage(*rule);
}

// The rule is taken by value so that the coroutine owns it; a reference into the row's click
// handler could dangle once a rebuild removes that row.
QCoro::Task<void> ScheduledMessagesScreen::edit(ScheduledMessage rule)
{
    QPointer<ScheduledMessagesScreen> self(this);
    const std::optional<ScheduledMessage> changed = co_await EditRuleDialog::ask(this, rule);
    if (self && changed)
        co_await prefs_.updateScheduledMessage(*changed);
}

} // namespace corvalis

#include "moc_scheduled_messages_screen.cpp"
