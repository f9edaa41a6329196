#pragma once

#include "hollin_design/hollin_theme_mode.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace corvalis::testing {

// Every screen, sheet and dialog the app has, brought up offscreen on in-memory stand-ins for the cloud,
// one at a time, in a window of a given width, in any of the four looks.
class ScreenGallery {
public:
    ScreenGallery();
    ~ScreenGallery();

    static QStringList shotNames();
    static constexpr int kHeight = 720;

    // Puts the named shot in place; the look is switched the way the profile screen switches it. False
    // when the shot could not be brought up.
    bool show(const QString& shot, hollin::HollinThemeMode mode, int width);
    // The app-wide zoom, set the way the header's zoom buttons set it.
    void setZoom(double zoom);
    QWidget* window() const;
    // The window as it is painted now, at a device pixel ratio of 1.
    QImage capture() const;
    // Ends the shot showing.
    void close();

private:
    struct Shot;
    std::unique_ptr<Shot> shot_;
};

} // namespace corvalis::testing
