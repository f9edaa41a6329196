/*
 * Builds a one-field card and runs it as a question that a coroutine can await. ask() wraps the
 * card in an overlay, opens it and waits for the overlay's result, which the card's own handlers
 * supply by finishing the overlay with the text or with nothing. A test hook, when set, answers
 * before any widget is created.
 */
#include "platform/ui/text_prompt_dialog.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_text_field.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/reveal_action.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Returns a reference, so setTestHook() writes the very function that ask() reads; until then it
// is empty and tests false.
std::function<std::optional<QString>(const TextPromptRequest&)>& testHook()
{
    static std::function<std::optional<QString>(const TextPromptRequest&)> hook;
    return hook;
}

} // namespace

TextPromptDialog::TextPromptDialog(const TextPromptRequest& request, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("textPromptDialog"));
    DialogCard card(this, request.title);
    title_ = card.title();
    field_ = new hollin::HollinTextField(request.hint, this);
    field_->setText(request.initialText);
    field_->setObjectName(QStringLiteral("promptField"));
    hollin::setMinimumWidth(field_, 280);
    card.body()->addWidget(field_);
    if (request.password) {
        showText_ = addRevealAction(field_, QStringLiteral("Show"), QStringLiteral("Hide"));
        showText_->setObjectName(QStringLiteral("promptShowText"));
    }
    cancel_ = card.addButton(QStringLiteral("Cancel"));
    confirm_ = card.addButton(request.confirmLabel);
    confirm_->setObjectName(QStringLiteral("dialogConfirm"));

    // The overlay is looked up when the user answers, because ask() creates it only after this
    // constructor has run. The text is passed on unchecked, even when empty.
    auto answer = [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(field_->text());
    };
    connect(field_, &QLineEdit::returnPressed, this, answer);
    connect(confirm_, &QPushButton::clicked, this, answer);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish();
    });
    setFocusProxy(field_);
}

QCoro::Task<std::optional<QString>> TextPromptDialog::ask(QWidget* from, TextPromptRequest request)
{
    // Comes before the null check, so a hooked test may pass no widget at all.
    if (testHook())
        co_return testHook()(request);
    if (!from)
        co_return std::nullopt;
    auto* dialog = new TextPromptDialog(request);
    auto* overlay = new ModalOverlay(from, dialog);
    overlay->open();
    dialog->field()->setFocus(Qt::PopupFocusReason);
    const std::optional<QVariant> answer = co_await overlay->result();
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

void TextPromptDialog::setTestHook(std::function<std::optional<QString>(const TextPromptRequest&)> hook)
{
    testHook() = std::move(hook);
}

} // namespace corvalis

#include "moc_text_prompt_dialog.cpp"
