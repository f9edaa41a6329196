/*
 * Holds the current look, tells listeners when it changes and keeps its name in the store that
 * init() hands over; changes made before init() are signalled but not stored.
 */
#include "hollin_design/hollin_theme_service.h"

#include "platform/kvstore/key_value_store.h"

namespace hollin {

HollinThemeService& HollinThemeService::instance()
{
    static HollinThemeService service;
    return service;
}

HollinThemeService::HollinThemeService(QObject* parent)
    : QObject(parent)
{
}

void HollinThemeService::init(corvalis::KeyValueStore& store)
{
    store_ = &store;
    if (const auto stored = store.getString(QString::fromLatin1(kStoreKey))) {
        const HollinThemeMode mode = modeFromPrefs(*stored);
        if (mode != mode_) {
            mode_ = mode;
            emit modeChanged(mode_);
        }
    }
}

bool HollinThemeService::hasStoredMode() const
{
    return store_ && store_->getString(QString::fromLatin1(kStoreKey)).has_value();
}

void HollinThemeService::setMode(HollinThemeMode mode)
{
    if (mode != mode_) {
        mode_ = mode;
        emit modeChanged(mode_);
    }
    // Written even when the mode did not change, so choosing light while nothing is stored still
    // makes hasStoredMode() true.
    if (store_)
        store_->set(QString::fromLatin1(kStoreKey), modeName(mode));
}

} // namespace hollin

#include "moc_hollin_theme_service.cpp"
