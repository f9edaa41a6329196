#pragma once

#include "hollin_design/hollin_themes.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvalis {

// A modal layer over a whole window: a scrim (the scrim role at 32 %) and one panel (a dialog's card, a
// sheet) drawn opaque in its surface role with rounded corners. A click on the scrim or Escape closes it with
// no result unless it is made non-dismissible; the panel's own controls close it with finish(). On close it
// leaves the window at once and is deleted later, so a screen inside it is no longer shown (isShown).
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // Lies over `from`'s window; `panel` becomes its child. Call open() to show it.
    ModalOverlay(QWidget* from, QWidget* panel);
    ~ModalOverlay() override;

    // The open overlay that holds `inside`, or none.
    static ModalOverlay* of(const QWidget* inside);

    QWidget* panel() const { return panel_; }
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    // At 100 % zoom.
    void setCornerRadius(int radius);

    // Shows the overlay above everything in the window and moves the keyboard focus into it.
    void open();
    bool isFinished() const;
    // Closes with `result`; the first call wins.
    void finish(std::optional<QVariant> result = std::nullopt);
    // Completes with the result when the overlay closes, or with none when it is destroyed first (its
    // window closed, say); it never waits forever.
    QCoro::Task<std::optional<QVariant>> result() const;

signals:
    void finished();

protected:
    // Where the panel goes in the overlay's rectangle; the default centres it like a dialog.
    virtual QRect panelGeometry() const;
    // Which corners of the panel are rounded: all by default, the top ones only for a sheet.
    virtual bool roundsBottomCorners() const { return true; }
    // The panel's surface: the high surface container of a dialog by default.
    virtual hollin::ColourRole panelRole() const { return hollin::ColourRole::surfaceContainerHigh; }
    void layoutPanel();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct State;
    static QCoro::Task<std::optional<QVariant>> waitFor(std::shared_ptr<State> state);

    QWidget* panel_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QWidget> previousFocus_;
    std::shared_ptr<State> state_;
    int cornerRadius_ = 28;
    bool dismissible_ = true;
};

} // namespace corvalis
