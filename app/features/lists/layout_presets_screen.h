#pragma once

#include "app/features/lists/list_page.h"

#include <QCoroTask>

#include <optional>

namespace corvalis {

class SavedPrefsStore;
struct LayoutPreset;

// The saved dashboard layouts: save the current one, apply, rename and delete them.
class LayoutPresetsScreen : public ListPage {
    Q_OBJECT
public:
    explicit LayoutPresetsScreen(SavedPrefsStore& prefs, QWidget* parent = nullptr);

private:
    QCoro::Task<void> saveCurrent();
    QCoro::Task<void> applyNow(LayoutPreset preset);
    QCoro::Task<void> rename(LayoutPreset preset);
    QCoro::Task<void> remove(LayoutPreset preset);
    QCoro::Task<std::optional<QString>> promptName(QString title, QString initial = {});
    void rebuild();

    SavedPrefsStore& prefs_;
};

} // namespace corvalis
