/*
 * Provides two thin separators: a widget that paints itself in the current look's outline colour,
 * and a plain frame known by its object name.
 */
#include "hollin_design/hollin_divider.h"

#include <QFrame>

#include "hollin_design/hollin_themes.h"

#include <QPainter>

namespace hollin {

HollinDivider::HollinDivider(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent)
    , orientation_(orientation)
{
    setObjectName(QStringLiteral("hollinDividerLine"));
    if (orientation_ == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        // Thickness is fixed across the line, while the policy lets its length stretch with the
        // layout.
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QSize HollinDivider::sizeHint() const { return orientation_ == Qt::Horizontal ? QSize(16, 1) : QSize(1, 16); }

void HollinDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The look is read at each paint, so no colour is stored that could go stale.
    const HollinTheme& theme = HollinThemes::current();
    painter.fillRect(rect(),
        theme.role(
            theme.mode == HollinThemeMode::highContrast ? ColourRole::outline : ColourRole::outlineVariant));
}

// The parent owns the frame; with a null parent the caller does.
QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    return line;
}

} // namespace hollin

#include "moc_hollin_divider.cpp"
