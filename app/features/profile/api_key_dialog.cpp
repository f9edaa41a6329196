/*
 * Asks for an API key in a modal dialog and words the setting's subtitle. The buttons end the
 * overlay with a result, and ask() awaits it and passes it on. No value means cancelled, so the
 * stored key should stay; an empty string means the key is to be removed.
 */
#include "app/features/profile/api_key_dialog.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/reveal_action.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvalis {

QString apiKeySubtitle(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral(
            "Optional — add your own key so your live chats don’t use the app’s shared quota.");
    // Shows the last four characters, and none of a key of four or fewer, which would otherwise
    // appear in full: "abcdefgh" gives "efgh", "abcd" nothing.
    const QString tail = key.size() > 4 ? key.right(4) : QString();
    return QStringLiteral("On — your chats use your own quota (••••") + tail + QLatin1Char(')');
}

ApiKeyDialog::ApiKeyDialog(const QString& currentKey, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("apiKeyDialog"));
    DialogCard card(this, QStringLiteral("My YouTube API key"));
    title_ = card.title();
    explanation_ = card.addText(QStringLiteral(
        "Paste your own YouTube Data API v3 key. When set, your live chats are read using YOUR daily quota "
        "instead of the app’s shared quota. Create one in Google Cloud → APIs & Services → Credentials "
        "(enable "
        "“YouTube Data API v3”)."));

    // Every key of the Data API begins with these four characters.
    fieldLabel_ = new QLabel(QStringLiteral("API key (AIza…)"), this);
    fieldLabel_->setObjectName(QStringLiteral("apiKeyFieldLabel"));
    hollin::setType(fieldLabel_, hollin::TypeRole::labelLarge);
    hollin::setTextRole(fieldLabel_, hollin::ColourRole::onSurface);
    field_ = new hollin::HollinTextField(QString(), this);
    field_->setText(currentKey);
    field_->setObjectName(QStringLiteral("apiKeyField"));
    hollin::setMinimumWidth(field_, 320);
    fieldLabel_->setBuddy(field_);
    showKey_ = addRevealAction(field_, QStringLiteral("Show key"), QStringLiteral("Hide key"));
    card.body()->addWidget(fieldLabel_);
    card.body()->addWidget(field_);

    // Captured by copy in each button's handler, so it outlives the constructor. Without an
    // overlay around the dialog it does nothing.
    const auto finishWith = [this](std::optional<QVariant> result) {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(std::move(result));
    };
    if (!currentKey.isEmpty()) {
        remove_ = card.addButton(QStringLiteral("Remove"));
        // An empty string wrapped in a QVariant is still a result, unlike the nullopt of Cancel.
        // The button exists only if there was a key to begin with.
        connect(remove_, &QPushButton::clicked, this, [finishWith] { finishWith(QVariant(QString())); });
    }
    cancel_ = card.addButton(QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [finishWith] { finishWith(std::nullopt); });
    save_ = card.addButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("dialogConfirm"));
    // Trimming drops spaces and line ends pasted with the key. A blank field therefore gives the
    // same answer as Remove.
    connect(save_, &QPushButton::clicked, this,
        [this, finishWith] { finishWith(QVariant(field_->text().trimmed())); });
}

// The key is taken by value, so the coroutine holds its own copy rather than a reference to the
// caller's string.
QCoro::Task<std::optional<QString>> ApiKeyDialog::ask(QWidget* from, QString currentKey)
{
    if (!from)
        co_return std::nullopt;
    auto* dialog = new ApiKeyDialog(currentKey);
    auto* overlay = new ModalOverlay(from, dialog);
    overlay->open();
    dialog->field_->setFocus();
    // After this wait the code uses the answer alone and no longer touches the dialog or the
    // overlay.
    const std::optional<QVariant> answer = co_await overlay->result();
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

} // namespace corvalis

#include "moc_api_key_dialog.cpp"
