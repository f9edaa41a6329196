/*
 * Asks a yes or no question on a modal card and hands the answer to a coroutine. The buttons
 * finish the overlay around the card with true or false, and ask() waits for that result. A test
 * hook, when set, answers first and no widget is made.
 */
#include "platform/ui/confirm_dialog.h"

#include "hollin_design/hollin_button.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"

#include <QLabel>
#include <QPushButton>

namespace corvalis {

namespace {

std::function<bool(const ConfirmRequest&)>& testHook()
{
    static std::function<bool(const ConfirmRequest&)> hook;
    return hook;
}

} // namespace

QColor ConfirmDialog::destructiveColour() { return hollin::role(hollin::ColourRole::error); }

ConfirmDialog::ConfirmDialog(const ConfirmRequest& request, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    // A local helper is enough: the widgets it makes are children of this dialog and outlive it.
    DialogCard card(this, request.title);
    title_ = card.title();
    text_ = card.addText(request.text);
    cancel_ = card.addButton(QStringLiteral("Cancel"));
    confirm_ = card.addButton(request.confirmLabel);
    confirm_->setObjectName(QStringLiteral("dialogConfirm"));
    static_cast<hollin::HollinButton*>(confirm_)->setDestructive(request.destructive);
    // The overlay is looked up at the click, because the card is built before the overlay that
    // takes it in.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(false);
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(true);
    });
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* from, ConfirmRequest request)
{
    if (testHook())
        co_return testHook()(request);
    if (!from)
        co_return false;
    // Not deleted here: finish() schedules the overlay's deletion, and the card goes with it as
    // its child.
    auto* overlay = new ModalOverlay(from, new ConfirmDialog(request));
    overlay->open();
    const std::optional<QVariant> answer = co_await overlay->result();
    // A dismissed overlay gives no value, which counts as false just like "Cancel".
    co_return answer && answer->toBool();
}

void ConfirmDialog::setTestHook(std::function<bool(const ConfirmRequest&)> hook)
{
    testHook() = std::move(hook);
}

} // namespace corvalis

#include "moc_confirm_dialog.cpp"
