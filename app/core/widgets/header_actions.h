#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvalis {

class AccountChip;
class QuotaMeter;
class SavedPrefsStore;

// The cluster at the right end of a main screen's title bar: the quota meter, the app-wide zoom controls
// and the account chip. Always the last of a title bar's actions.
class HeaderActions : public QWidget {
    Q_OBJECT
public:
    static constexpr double kZoomStep = 0.1;

    explicit HeaderActions(SavedPrefsStore& prefs, QWidget* parent = nullptr);

    // "110%": the zoom times 100, rounded half away from zero.
    static QString zoomPercent(double zoom);

    QuotaMeter* quotaMeter() const { return quota_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QLabel* zoomLabel() const { return percent_; }
    AccountChip* accountChip() const { return chip_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshZoom();
    void recolour();
    void nudge(double delta);

    SavedPrefsStore& prefs_;
    QuotaMeter* quota_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QLabel* percent_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    AccountChip* chip_ = nullptr;
};

} // namespace corvalis
