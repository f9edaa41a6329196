/*
 * Builds the contents of two bottom sheets, one to write a reply and one to pick a moderation
 * action, and lets a caller await the user's answer. Each static ask() creates its content widget,
 * passes it to showBottomSheet and suspends. A click then makes the content find the sheet around
 * it and finish it with a value, which comes back as a QVariant for ask() to convert. Nothing is
 * posted or moderated here; the caller acts on the answer.
 */
#include "app/features/watch/actions/write_sheets.h"

#include "app/features/watch/actions/chat_text_field.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace corvalis {

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The text includes an author's name, so it is shown literally; QLabel's default would render
    // a name that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    hollin::setType(label, hollin::TypeRole::titleMedium);
    hollin::setTextRole(label, hollin::ColourRole::onSurface);
    return label;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    hollin::setType(label, hollin::TypeRole::bodySmall);
    hollin::setTextRole(label, hollin::ColourRole::onSurfaceVariant);
    return label;
}

} // namespace

ReplySheet::ReplySheet(const QString& authorName, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 24, 8, 24, 24);
    hollin::setSpacing(column, 8);
    title_ = heading(QStringLiteral("Reply to ") + authorName, this);
    column->addWidget(title_);
    column->addWidget(note(QStringLiteral("Posts to the live chat as you."), this));

    auto* row = new QHBoxLayout;
    hollin::setSpacing(row, 8);
    field_ = new ChatTextField(1, 4, kMaxCharacters, this);
    field_->setAccessibleName(QStringLiteral("Reply"));
    // For an author named Ana the field opens with "@Ana ", the space letting the reply follow
    // directly.
    field_->setText(QStringLiteral("@") + authorName + QLatin1Char(' '));
    row->addWidget(field_, 1);
    send_ = new hollin::HollinButton(QStringLiteral("Send"), hollin::HollinButton::Variant::filled, this);
    send_->setIconName(QStringLiteral("send"));
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);

    connect(send_, &QPushButton::clicked, this, &ReplySheet::submit);
    connect(field_, &ChatTextField::submitted, this, &ReplySheet::submit);
}

void ReplySheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs once control is back in the event loop, after this show event. With the field as
    // context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field_, [field = field_] {
        field->setFocus(Qt::OtherFocusReason);
        field->moveCursor(QTextCursor::End);
    });
}

void ReplySheet::submit()
{
    BottomSheet* sheet = BottomSheet::of(this);
    // Enter can still arrive after the button is disabled, so this check is what keeps a second
    // answer out.
    if (!sheet || sheet->isFinished())
        return;
    send_->setEnabled(false);
    // The text goes out as typed, untrimmed, and may be empty or just the mention.
    sheet->finish(field_->text());
}

QCoro::Task<std::optional<QString>> ReplySheet::ask(QWidget* from, QString authorName)
{
    auto* content = new ReplySheet(authorName);
    const std::optional<QVariant> result = co_await showBottomSheet(from, content);
    // Dismissal stays distinct from sending an empty field, which returns an empty string.
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

ModerateSheet::ModerateSheet(const QString& authorName, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // No side margins, so the rows span the full width; the heading block brings its own 24.
    hollin::setMargins(column, 0, 8, 0, 16);
    hollin::setSpacing(column, 0);
    auto* top = new QVBoxLayout;
    hollin::setMargins(top, 24, 0, 24, 8);
    hollin::setSpacing(top, 4);
    title_ = heading(QStringLiteral("Moderate ") + authorName, this);
    top->addWidget(title_);
    top->addWidget(note(QStringLiteral("Requires you to be the owner or a moderator of this stream."), this));
    column->addLayout(top);

    const auto addRow = [&](const QString& icon, const QString& text, ModerationChoice choice) {
        auto* row = new hollin::HollinListRow(text, {}, this);
        row->setLeadingIcon(icon);
        column->addWidget(row);
        // The choice is captured by value because the click comes long after the constructor's
        // locals are gone.
        connect(row, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
        return row;
    };
    delete_
        = addRow(QStringLiteral("delete"), QStringLiteral("Delete message"), ModerationChoice::deleteMessage);
    // The five minutes exist only in this label; the answer carries just timeOut.
    timeOut_
        = addRow(QStringLiteral("timer"), QStringLiteral("Time out (5 minutes)"), ModerationChoice::timeOut);
    ban_ = addRow(QStringLiteral("block"), QStringLiteral("Ban permanently"), ModerationChoice::ban);
}

void ModerateSheet::choose(ModerationChoice choice)
{
    BottomSheet* sheet = BottomSheet::of(this);
    if (!sheet || sheet->isFinished())
        return;
    for (hollin::HollinListRow* row : { delete_, timeOut_, ban_ })
        row->setEnabled(false);
    // Sent as a number and cast back in ask(): "Ban permanently" travels as 2.
    sheet->finish(int(choice));
}

QCoro::Task<std::optional<ModerationChoice>> ModerateSheet::ask(QWidget* from, QString authorName)
{
    auto* content = new ModerateSheet(authorName);
    const std::optional<QVariant> result = co_await showBottomSheet(from, content);
    // Tested before converting, since 0 is deleteMessage and cannot stand for no choice.
    if (!result)
        co_return std::nullopt;
    co_return ModerationChoice(result->toInt());
}

} // namespace corvalis

#include "moc_write_sheets.cpp"
