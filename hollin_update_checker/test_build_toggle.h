#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvalis {
class ToggleSwitch;
}

namespace corvalis::update {

class UpdateService;

// The version line at the foot of the profile, which hides the switch for receiving test builds until it
// has been tapped `tapsToUnlock` times (or shows it at once to a user who already opted in). Neither the
// count nor the unlocking is remembered: both start afresh with every new view.
class TestBuildToggle : public QWidget {
    Q_OBJECT
public:
    explicit TestBuildToggle(int tapsToUnlock, UpdateService& service, QWidget* parent = nullptr);
    // With the program's one service.
    explicit TestBuildToggle(int tapsToUnlock, QWidget* parent = nullptr);

    QPushButton* versionLine() const { return versionLine_; }
    QWidget* switchRow() const { return switchRow_; }
    QLabel* switchTitle() const { return switchTitle_; }
    ToggleSwitch* switchControl() const { return switch_; }
    bool isUnlocked() const { return unlocked_; }
    int tapCount() const { return taps_; }

protected:
private:
    void loadVersion();
    void onVersionTap();
    void snack(const QString& text);
    void scrollSwitchIntoView();
    void syncSwitch();

    QPointer<UpdateService> service_;
    int tapsToUnlock_ = 5;
    int taps_ = 0;
    bool unlocked_ = false;
    QPushButton* versionLine_ = nullptr;
    QWidget* switchRow_ = nullptr;
    QLabel* switchTitle_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

} // namespace corvalis::update
