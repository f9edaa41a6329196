#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace corvalis::testing {

// One visible text as a person sees it in a captured frame.
struct TextReading {
    QString widget; // class and object name
    QString text;
    QRect area; // of the text, in the window
    double contrast = 0; // of the text's colour against the colour painted behind it
    double required = 4.5; // 3 for text of 18 px and larger
    int pixelSize = 0;
    QString clipped; // why the text does not fit, or empty
    QString overlaps; // the other text it runs into, or empty
    QString misshown; // how the text shows other than written (an "&" taken as a mnemonic), or empty

    bool readable() const { return contrast + 1e-6 >= required; }
    bool ok() const { return readable() && clipped.isEmpty() && overlaps.isEmpty() && misshown.isEmpty(); }
    QString describe() const;
};

// Every visible text of `window` in the layer a person can reach (the open sheet or dialog and the notice
// when one is open, else the page), read from `frame` (the window grabbed at a device pixel ratio of 1):
// its contrast against what is painted behind it, whether it is cut off, and whether it runs into another.
QList<TextReading> readTexts(QWidget* window, const QImage& frame);

// Every text of the reachable layer as it shows (labels, buttons, tabs) and as its menus and pickers would
// show it when opened: each picker of the layer is opened in turn to read its menu.
QStringList shownTexts(QWidget* window);

// One control's indicator as painted (a check box's box and tick, a radio's ring, a switch's track and
// handle, a selected chip's mark, a slider's handle): its contrast against what lies right around it, which
// must reach 3:1 for the control and its state to be seen.
struct IndicatorReading {
    QString widget;
    QString what;
    QRect area;
    double contrast = 0;

    bool ok() const { return contrast + 1e-6 >= 3.0; }
    QString describe() const;
};

// Every visible indicator of an enabled control in the layer a person can reach.
QList<IndicatorReading> readIndicators(QWidget* window, const QImage& frame);

// The contrast an indicator painted in `indicator` of `image` reaches against `behind`: the level that a
// stroke of it reaches (as many pixels as half the area's longer side), so that a stray pixel of a shadow
// or an edge does not pass a box that blends into the page.
double indicatorContrast(const QImage& image, const QRect& indicator, QRgb behind);

// The colour most often painted in the ring `margin` pixels wide around `area`.
QRgb colourAround(const QImage& image, const QRect& area, int margin = 3);

// The colour most often painted in `area` of `image`, and the pixel that stands out from it the most.
struct AreaColours {
    QRgb background = 0;
    QRgb foreground = 0;
    double contrast = 1;
};
AreaColours coloursIn(const QImage& image, const QRect& area);

} // namespace corvalis::testing
