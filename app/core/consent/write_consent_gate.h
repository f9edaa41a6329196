#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace corvalis {

class SavedPrefsStore;

// Shows the consent dialog for an action over a screen and answers whether the user agreed.
using WriteConsentAsk = std::function<QCoro::Task<bool>(QWidget* context, QString actionText)>;

// Called before every write to the user's YouTube account. True at once when the user has opted in to
// posting and moderation (the store's writeFeaturesEnabled). Otherwise the consent dialog explains the
// permission for `actionText` ("reply", "moderate chat", …); agreeing turns the opt-in on and answers true,
// anything else answers false and changes nothing, and the caller then stops without a message.
//
// `ask` replaces the dialog (WriteConsentDialog::ask when empty). A failure to store the opt-in reaches
// the caller; the opt-in is on for this run all the same.
QCoro::Task<bool> ensureWriteFeaturesConsent(
    QWidget* context, SavedPrefsStore& store, QString actionText, WriteConsentAsk ask = {});

} // namespace corvalis
