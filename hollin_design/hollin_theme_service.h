#pragma once

#include "hollin_design/hollin_theme_mode.h"

#include <QObject>

namespace corvalis {
class KeyValueStore;
}

namespace hollin {

// The app-wide look, remembered on the device under "hollin_theme_mode" (a text, not per user).
class HollinThemeService : public QObject {
    Q_OBJECT
public:
    static constexpr auto kStoreKey = "hollin_theme_mode";

    // The process's one service.
    static HollinThemeService& instance();

    explicit HollinThemeService(QObject* parent = nullptr);

    // Keeps the device's store for later writes and takes the stored mode, when one is stored; without
    // one the mode stays as it is. The store must outlive the service's use of it.
    void init(corvalis::KeyValueStore& store);
    // False until init(); then whether the key holds a text.
    bool hasStoredMode() const;
    // Applies the mode at once, then stores its name (only after init()). Throws KeyValueStoreError when
    // the write fails; the mode is applied all the same.
    void setMode(HollinThemeMode mode);
    HollinThemeMode mode() const { return mode_; }

signals:
    void modeChanged(hollin::HollinThemeMode mode);

private:
    corvalis::KeyValueStore* store_ = nullptr;
    HollinThemeMode mode_ = HollinThemeMode::light;
};

} // namespace hollin
