#pragma once

#include "platform/ui/modal_overlay.h"

#include <QCoroTask>

#include <optional>

namespace corvalis {

struct SheetOptions {
    // Fractions of the window's height. With an initial fraction the sheet opens at that height and its
    // drag handle resizes it between the minimum and the maximum; without one the sheet fits its content,
    // up to the maximum.
    std::optional<double> initialFraction;
    double minFraction = 0.25;
    double maxFraction = 1.0;
    bool dragHandle = true;
    int cornerRadius = 28;
};

// A modal Material sheet that rises from the bottom of the window over the scrim: an opaque low surface
// container with rounded top corners and a drag handle, at most 640 wide (centred on a wide window). The
// content brings its own padding (24 at the sides is the rule).
//
//     auto* content = new MySheetContent;            // finishes with BottomSheet::of(this)->finish(value)
//     const auto result = co_await showBottomSheet(this, content, SheetOptions { 0.7, 0.4, 0.9 });
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    BottomSheet(QWidget* from, QWidget* content, SheetOptions options = {});

    // The open sheet that holds `inside`, or none: the content closes its sheet with finish(result).
    static BottomSheet* of(const QWidget* inside);

    QWidget* content() const { return content_; }
    QWidget* dragHandle() const { return handle_; }
    const SheetOptions& options() const { return options_; }
    // The panel's height as a fraction of the window's.
    double heightFraction() const;
    // Within the options' bounds; only for a sheet opened at a fraction.
    void setHeightFraction(double fraction);

protected:
    QRect panelGeometry() const override;
    bool roundsBottomCorners() const override { return false; }
    hollin::ColourRole panelRole() const override { return hollin::ColourRole::surfaceContainerLow; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QWidget* handle_ = nullptr;
    SheetOptions options_;
    double fraction_ = 0;
    double dragStartFraction_ = 0;
    qreal dragStartY_ = 0;
    bool dragging_ = false;
};

// Opens `content` in a bottom sheet over `from`'s window and completes with the result the content gave
// to finish(), or with none when the sheet was dismissed (scrim, Escape) or its window went away.
QCoro::Task<std::optional<QVariant>> showBottomSheet(
    QWidget* from, QWidget* content, SheetOptions options = {});

} // namespace corvalis
