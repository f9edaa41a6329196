#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace corvalis {

class SavedPrefsStore;

// Follows the user's keep-awake switch and whether a live feed is running: the place where a platform
// would keep the display awake while a live chat is followed. On the desktop the platform step does
// nothing, so the service only tracks its two inputs.
class KeepAwakeService : public QObject {
    Q_OBJECT
public:
    // What the platform does with the two inputs; nothing by default.
    using PlatformStep = std::function<void(bool keepAwake, bool feedActive)>;

    explicit KeepAwakeService(SavedPrefsStore& prefs, PlatformStep step = {}, QObject* parent = nullptr);
    ~KeepAwakeService() override;

    bool feedActive() const { return feedActive_; }
    // Applies again only when the flag changes.
    void setFeedActive(bool active);
    // Stops following the store's switch.
    void dispose();

private:
    void apply();

    SavedPrefsStore& prefs_;
    PlatformStep step_;
    QMetaObject::Connection following_;
    bool feedActive_ = false;
};

} // namespace corvalis
