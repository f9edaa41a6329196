/*
 * Lets a write proceed when the opt-in is already on, and otherwise asks first and stores an
 * agreement before answering.
 */
#include "app/core/consent/write_consent_gate.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/consent/write_consent_dialog.h"

#include <QPointer>
#include <QWidget>

namespace corvalis {

QCoro::Task<bool> ensureWriteFeaturesConsent(
    QWidget* context, SavedPrefsStore& store, QString actionText, WriteConsentAsk ask)
{
    if (store.writeFeaturesEnabled())
        co_return true;

    // The store may be destroyed while the question is open; then even an agreement answers false,
    // as nothing can be saved.
    QPointer<SavedPrefsStore> guardedStore(&store);
    bool agreed = false;
    if (ask)
        agreed = co_await ask(context, std::move(actionText));
    else
        agreed = co_await WriteConsentDialog::ask(context, std::move(actionText));
    if (!agreed || !guardedStore)
        co_return false;
    co_await guardedStore->setWriteFeaturesEnabled(true);
    co_return true;
}

} // namespace corvalis
