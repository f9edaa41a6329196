/*
 * Builds the sheet in which a reply is written and turns the way it closes into a
 * ReplySheetOutcome. The text box limits its own length and grows with its wrapped lines, while
 * the sheet around it shows the posting channel, a counter and the two buttons. Both buttons go
 * through finish, which packs the outcome into a variant map and hands it to the enclosing bottom
 * sheet. showReplySheet awaits that result and unpacks it with outcomeOf; nothing here posts the
 * reply.
 */
#include "app/features/comments/reply_sheet.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>

namespace corvalis {

namespace {

// Keys of the result map. finish writes them and outcomeOf reads them, so both sides must use the
// same constants.
const QString kText = QStringLiteral("text");
const QString kSwitch = QStringLiteral("switchChannel");

// A one-line label that cuts its text with an ellipsis.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A width of zero lets the layout shrink the label below its text, so a long channel name
    // cannot widen the sheet. The real width comes from the stretch factor the label gets in its
    // row.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    // The text is cut while painting, so text() still returns it whole and the cut follows every
    // change of width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

} // namespace

// ---- ReplyBox ----------------------------------------------------------------------------------------

ReplyBox::ReplyBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("replyBox"));
    // Tab moves on to the next control instead of typing a tab character into the reply.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hollin::setType(this, hollin::TypeRole::bodyLarge);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChange, this, &ReplyBox::refuseOverflow);
    connect(this, &QPlainTextEdit::textChanged, this, &ReplyBox::fitHeight);
    // No text has changed yet, so the first height has to be set by hand.
    fitHeight();
}

QString ReplyBox::counterText(int length)
{
    if (length < kCounterFrom)
        return {};
    return QStringLiteral("%1 / %2").arg(length).arg(kMaxLength);
}

// Counts UTF-16 units, not visible characters: an emoji outside the basic plane counts as two, a
// line break as one.
int ReplyBox::length() const { return int(toPlainText().size()); }

// Enforces the limit after the edit has happened, by deleting from the end of the inserted text
// and leaving the older text alone. For example, with a limit of 100 and 95 characters present,
// pasting 10 at position 20 gives 105, so the excess is 5 and positions 25 to 30 are removed.
void ReplyBox::refuseOverflow(int position, int, int added)
{
    if (trimming_)
        return;
    const int excess = length() - kMaxLength;
    if (excess <= 0 || added <= 0)
        return;
    // What did not fit is the tail of what was just put in.
    const int cut = std::min(excess, added);
    // Removing text changes the document and raises contentsChange again; the flag makes that
    // nested call return at once.
    trimming_ = true;
    QTextCursor cursor(document());
    cursor.setPosition(position + added - cut);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    trimming_ = false;
}

// Counts lines as wrapped on screen, not paragraphs. A paragraph without a finished layout counts
// as one, so paragraphs of 1, 0 and 2 laid-out lines give 4. The clamp stops the growth at
// kMaxLines, after which the box scrolls.
int ReplyBox::shownLines() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, kMaxLines);
}

void ReplyBox::fitHeight()
{
    const int lineHeight = fontMetrics().lineSpacing();
    const QMargins margins = contentsMargins();
    const int height = shownLines() * lineHeight + int(2 * document()->documentMargin()) + margins.top()
        + margins.bottom() + 2 * frameWidth();
    // Setting the height causes a resize, and resizeEvent schedules this method again. The
    // comparison ends that cycle once the height fits.
    if (height != this->height())
        setFixedHeight(height);
}

// The zero timer runs the fit from the event loop. With the box as its context object, a pending
// call is dropped if the box is destroyed first.
void ReplyBox::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // Wrapping follows the width; the height follows the wrapped lines once they are laid out again.
    QTimer::singleShot(0, this, &ReplyBox::fitHeight);
}

// ---- CommentReplySheet
// --------------------------------------------------------------------------------------

CommentReplySheet::CommentReplySheet(const QString& authorName, const std::optional<QString>& postingChannel,
    const QString& prefill, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replySheet"));
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 24, 8, 24, 16);
    hollin::setSpacing(column, 12);

    title_ = new QLabel(QStringLiteral("Reply to ") + authorName, this);
    // Author names come from outside, so they are shown literally and never read as rich text.
    title_->setTextFormat(Qt::PlainText);
    hollin::setType(title_, hollin::TypeRole::titleLarge);
    column->addWidget(title_);

    auto* line = new QHBoxLayout;
    hollin::setSpacing(line, 8);
    line->addWidget(new hollin::HollinIcon(
        QStringLiteral("account_circle"), 18, hollin::ColourRole::onSurfaceVariant, this));
    posting_ = new ElidingLabel(postingLine(postingChannel), this);
    posting_->setTextFormat(Qt::PlainText);
    hollin::setType(posting_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(posting_, hollin::ColourRole::onSurfaceVariant);
    line->addWidget(posting_, 1);
    auto* switchButton = new hollin::HollinButton(
        QStringLiteral("Switch channel"), hollin::HollinButton::Variant::text, this);
    switch_ = switchButton;
    line->addWidget(switchButton);
    column->addLayout(line);
    // Switching closes the sheet without a text, so the draft is not part of the outcome.
    connect(switchButton, &QAbstractButton::clicked, this, [this] { finish({ std::nullopt, true }); });

    box_ = new ReplyBox(this);
    box_->setPlainText(prefill);
    // Puts the cursor behind the prefill, so typing continues after it.
    box_->moveCursor(QTextCursor::End);
    column->addWidget(box_);

    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignRight);
    hollin::setType(counter_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(counter_, hollin::ColourRole::onSurfaceVariant);
    column->addWidget(counter_);
    connect(box_, &QPlainTextEdit::textChanged, this, &CommentReplySheet::updateCounter);
    // The prefill was set before the signal was connected, so the counter needs this first update.
    updateCounter();

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* reply
        = new hollin::HollinButton(QStringLiteral("Reply"), hollin::HollinButton::Variant::filled, this);
    reply->setIconName(QStringLiteral("send"));
    reply_ = reply;
    actions->addWidget(reply);
    column->addLayout(actions);
    connect(reply, &QPushButton::clicked, this, [this] { finish({ box_->toPlainText(), false }); });
}

QString CommentReplySheet::postingLine(const std::optional<QString>& postingChannel)
{
    return postingChannel ? QStringLiteral("Replying as ") + *postingChannel
                          : QStringLiteral("Posts a public reply as you");
}

// An absent result, meaning the sheet ended without finish, gives an outcome without text. A
// missing switch key reads as false.
ReplySheetOutcome CommentReplySheet::outcomeOf(const std::optional<QVariant>& result)
{
    ReplySheetOutcome outcome;
    if (!result)
        return outcome;
    const QVariantMap map = result->toMap();
    outcome.switchChannel = map.value(kSwitch).toBool();
    // Tests for the key rather than for an empty value, so a reply sent from an empty box stays
    // distinct from no reply at all.
    if (map.contains(kText))
        outcome.text = map.value(kText).toString();
    return outcome;
}

void CommentReplySheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    box_->setFocus(Qt::OtherFocusReason);
}

void CommentReplySheet::updateCounter()
{
    const QString text = ReplyBox::counterText(box_->length());
    counter_->setText(text);
    // A hidden label takes no room in the column, so the counter's line appears only when there is
    // something to show.
    counter_->setVisible(!text.isEmpty());
}

void CommentReplySheet::finish(ReplySheetOutcome outcome)
{
    QVariantMap map;
    if (outcome.text)
        map.insert(kText, *outcome.text);
    if (outcome.switchChannel)
        map.insert(kSwitch, true);
    // Outside a bottom sheet there is nothing to close, and the outcome is dropped.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->finish(map);
}

// The strings are taken by value because a coroutine can outlive the caller's arguments; its frame
// keeps the copies across the wait.
QCoro::Task<ReplySheetOutcome> showReplySheet(
    QWidget* from, QString authorName, std::optional<QString> postingChannel, QString prefill)
{
    auto* sheet = new CommentReplySheet(authorName, postingChannel, prefill);
    SheetOptions options;
    options.dragHandle = true;
    co_return CommentReplySheet::outcomeOf(co_await showBottomSheet(from, sheet, options));
}

} // namespace corvalis

#include "moc_reply_sheet.cpp"
