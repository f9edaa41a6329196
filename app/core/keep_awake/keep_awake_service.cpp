/*
 * Passes the stored switch and the feed flag together to the platform step whenever either
 * changes.
 */
#include "app/core/keep_awake/keep_awake_service.h"

#include "app/chat/prefs/saved_prefs_store.h"

namespace corvalis {

KeepAwakeService::KeepAwakeService(SavedPrefsStore& prefs, PlatformStep step, QObject* parent)
    : QObject(parent)
    , prefs_(prefs)
    , step_(std::move(step))
{
    // Nothing is applied here; the step first runs on a change.
    following_ = connect(&prefs_, &SavedPrefsStore::keepAwakeChanged, this, &KeepAwakeService::apply);
}

KeepAwakeService::~KeepAwakeService() = default;

void KeepAwakeService::setFeedActive(bool active)
{
    if (active == feedActive_)
        return;
    feedActive_ = active;
    apply();
}

// Only the store's signal is cut: setFeedActive() still applies afterwards.
void KeepAwakeService::dispose() { disconnect(following_); }

void KeepAwakeService::apply()
{
    if (step_)
        step_(prefs_.keepAwake(), feedActive_);
}

} // namespace corvalis

#include "moc_keep_awake_service.cpp"
