#pragma once

#include <QProxyStyle>

namespace hollin {

// The application's style: Fusion, which follows palettes on every platform, with the controls' indicators
// drawn from the current look's roles as Material draws them: check boxes (18, an outline in the variant
// text colour, filled in the primary colour with a tick when checked), radio buttons (20) and sliders (a
// 4 px track, the part before the handle in the primary colour, a 20 px handle). Fusion draws them from
// palette shades that lie next to the page in the dark looks, where they could not be seen.
class HollinStyle : public QProxyStyle {
    Q_OBJECT
public:
    HollinStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace hollin
