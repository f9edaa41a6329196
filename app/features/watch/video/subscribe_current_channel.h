#pragma once

#include "app/chat/repository/chat_repository_records.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/core/consent/write_consent_gate.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace corvalis {

class SavedPrefsStore;

// The player bar's subscribe button for the channel of the screen's video: asks the write-consent gate
// ("subscribe"), subscribes and says how it went in a notice on `screen`'s window. Without a channel id it
// only says it could not tell which channel. Nothing is shown once the screen has closed. Never throws.
//
// The store must outlive the call; the write service is a copy, so the screen may close meanwhile.
QCoro::Task<void> subscribeCurrentChannel(QPointer<QWidget> screen, std::optional<ChatResolution> resolution,
    SavedPrefsStore& store, YoutubeWriteService write, WriteConsentAsk ask = {});

} // namespace corvalis
