#pragma once

#include "platform/ui/modal_overlay.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace corvalis {
class ProgressRing;
}

namespace corvalis::update {
class UpdateService;
}

namespace corvalis {

// The thin bar above every screen that announces a newer Windows build and runs the update; when the
// update is mandatory it gives way to the blocking "Update required" dialog. Everything it shows is read
// from the update service when that changes. It takes no space while there is nothing to announce.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(update::UpdateService& service, QWidget* parent = nullptr);
    // With the program's one service.
    explicit UpdateBanner(QWidget* parent = nullptr);
    ~UpdateBanner() override;

    // The bar's parts, as a person sees them.
    QFrame* bar() const { return bar_; }
    QLabel* icon() const { return icon_; }
    QLabel* message() const { return message_; }
    QPushButton* actionButton() const { return action_; }
    ProgressRing* progressRing() const { return ring_; }
    QLabel* percentage() const { return percentage_; }
    // Shown beside the percentage while the download runs; stops it.
    QPushButton* cancelButton() const { return cancel_; }

    bool isForcedDialogShowing() const { return forcedDialog_ != nullptr; }
    ModalOverlay* forcedDialog() const { return forcedDialog_; }

    // "n%", n the fraction times 100 rounded to the nearest whole number.
    static QString percentText(double fraction);

private:
    void rebuild();
    void rebuildBar();
    void maybeShowForcedDialog();

    QPointer<update::UpdateService> service_;
    QFrame* bar_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* action_ = nullptr;
    ProgressRing* ring_ = nullptr;
    QLabel* percentage_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<ModalOverlay> forcedDialog_;
};

} // namespace corvalis
