#pragma once

#include "app/chat/data/shared_message.h"

#include <QList>
#include <QString>

#include <optional>

#include <QCoroTask>

namespace corvalis {

// The keeper of the user's captured donations, as a chat session sees it: the session hands over its
// highlight events after every live page, and shows the channel's stored ones beside its own. The app's
// donation store implements it. Header-only, so the store can implement it without linking the controller.
//
// Both sides hold the same shared records, never copies: a session's donations only ever grow, so a record
// held once per side would double what a long stream costs.
class DonationSink {
public:
    virtual ~DonationSink() = default;

    // The session's highlight events so far (all of them, every time: the store keeps the records of the
    // ones it has not seen), the resolved video's channel, and its title (else the channel's title). The
    // list is shared with the session, which appends to it on its next page: the store lets go of it
    // before it waits.
    virtual QCoro::Task<void> record(
        QString channelId, QList<SharedMessage> events, std::optional<QString> title)
        = 0;
    // The channel's events the store holds in memory, in its order; empty when it holds none.
    virtual QList<SharedMessage> cached(const QString& channelId) const = 0;
};

} // namespace corvalis
