/*
 * Draws bar, line and dot charts on cards. Each chart keeps its own data and gives its canvas a
 * layout function that reads it; the canvas calls that function when it paints or looks up a
 * tooltip, and keeps the marks until its size changes or a layout is set. New data must therefore
 * be stored before the layout is set again, which drops the old marks and schedules a repaint.
 * Theme colours are read while painting, not kept with the marks.
 */
#include "app/features/analytics/analytics_charts.h"

#include "hollin_design/hollin_themes.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvalis {

namespace {

using namespace chart_geometry;

using hollin::scheme;

// A font of a size in logical pixels, fractions kept (a pixel size is whole in Qt).
QFont fontOfPixels(double pixels, const QPaintDevice* device, QFont::Weight weight = QFont::Normal)
{
    // A point is 1/72 inch, so 9.5 pixels at 96 dpi become 9.5 * 72 / 96 = 7.125 points. Without a
    // device, or with one that reports no dpi, 96 is assumed, which also avoids a division by
    // zero.
    QFont font;
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    font.setPointSizeF(pixels * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

// The centre of a horizontal line `width` logical pixels thick, moved so that it covers whole device
// pixels at the painter's scale: grid lines stay sharp at every zoom.
double snapped(double y, double width, double scale)
{
    if (scale <= 0)
        return y;
    // The line's upper edge is rounded to a device pixel and the centre put back half a thickness
    // below it. For y 10 and width 1, scale 1 gives round(9.5) + 0.5 = 10.5, which fills pixel row
    // 10 exactly.
    const double thickness = width * scale;
    return (std::round(y * scale - thickness / 2) + thickness / 2) / scale;
}

// A bar's outline with rounded upper corners and a square foot. The radius is cut to half the
// width, so the corners cannot overlap, and to the height, so they cannot reach below the foot: a
// bar 20 wide and 3 high with radius 4 gets 3.
QPainterPath topRounded(const QRectF& bar, double radius)
{
    QPainterPath path;
    const double r = std::min({ radius, bar.width() / 2, bar.height() });
    path.moveTo(bar.bottomLeft());
    path.lineTo(bar.left(), bar.top() + r);
    path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
    path.lineTo(bar.right() - r, bar.top());
    path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
    path.lineTo(bar.bottomRight());
    path.closeSubpath();
    return path;
}

// The wrapping row of colour keys under a chart's title.
class ChartLegend : public QWidget {
public:
    ChartLegend(QList<ChartCard::LegendEntry> entries, QWidget* parent)
        : QWidget(parent)
        , entries_(std::move(entries))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(place(width).bottom)); }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(labelFont());
        const QColor text = hollin::HollinTheme::colour(scheme().onSurface);
        // Uses the same placement as heightForWidth, so the keys fit the height reported for this
        // width. It holds one origin per entry, in entry order, which the index below relies on.
        const Placement placement = place(width());
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const QPointF at = placement.origins[i];
            const QRectF swatch(at.x(), at.y() + (lineHeight() - 12) / 2, 12, 12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(entries_[i].colour.current());
            painter.drawRoundedRect(swatch, 3, 3);
            painter.setPen(text);
            painter.drawText(QRectF(at.x() + 16, at.y(), width(), lineHeight()),
                Qt::AlignLeft | Qt::AlignVCenter, entries_[i].label);
        }
    }

private:
    struct Placement {
        QList<QPointF> origins;
        double bottom = 0;
    };

    QFont labelFont() const { return fontOfPixels(12, this); }
    double lineHeight() const { return std::max(16.0, QFontMetricsF(labelFont(), this).height()); }

    // An entry takes 16 for its swatch and gap plus its label, and 12 separate it from the next.
    // It wraps when it would pass the width, but never at the start of a row, so an overlong label
    // leaves no empty row before it. With width 200, lines of 16 and two labels of 90, the first
    // ends at 106; the second would end at 118 + 106 = 224 and goes to (0, 20).
    Placement place(int width) const
    {
        Placement out;
        const QFontMetricsF metrics(labelFont(), this);
        double x = 0;
        double y = 0;
        for (const ChartCard::LegendEntry& entry : entries_) {
            const double w = 16 + metrics.horizontalAdvance(entry.label);
            if (x > 0 && x + w > width) {
                x = 0;
                y += lineHeight() + 4;
            }
            out.origins.append(QPointF(x, y));
            x += w + 12;
        }
        out.bottom = entries_.isEmpty() ? 0 : y + lineHeight();
        return out;
    }

    QList<ChartCard::LegendEntry> entries_;
};

} // namespace

QColor SeriesColour::current() const
{
    return QColor::fromRgba(hollin::HollinThemes::current().dark ? dark : light);
}

ChartCanvas::ChartCanvas(int height, Style style, QWidget* parent)
    : QWidget(parent)
    , style_(style)
{
    setFixedHeight(height);
    setMinimumWidth(kMinWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void ChartCanvas::setPlot(Layout layout)
{
    layout_ = std::move(layout);
    // Needed even when the size is unchanged: marks() compares only the size and would go on
    // returning the old layout's marks.
    marks_.reset();
    update();
}

// The reference is for immediate use: setPlot discards the marks, and a call after a resize
// replaces them. Without a layout the marks are empty.
const ChartMarks& ChartCanvas::marks() const
{
    if (!marks_ || marksSize_ != size()) {
        marks_ = layout_ ? layout_(QSizeF(size())) : ChartMarks();
        marksSize_ = size();
    }
    return *marks_;
}

QString ChartCanvas::tipAt(QPointF point) const { return chart_geometry::tipAt(marks(), point); }

QSize ChartCanvas::sizeHint() const { return QSize(480, height()); }

QSize ChartCanvas::minimumSizeHint() const { return QSize(kMinWidth, height()); }

bool ChartCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tipAt(help->pos());
        // Hiding removes the tip of a mark the pointer has left. Returning true below keeps
        // QWidget from handling the tooltip as well.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

// The paint order is the stacking order: grid, bars, line, dots, then labels, each over the ones
// before.
void ChartCanvas::paintEvent(QPaintEvent*)
{
    const ChartMarks& m = marks();
    if (m.grid.isEmpty() && m.bars.isEmpty() && m.dots.isEmpty() && m.labels.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double scale = std::abs(painter.deviceTransform().m22()) * devicePixelRatioF();
    const hollin::GeneratedScheme& s = scheme();

    QColor grid = hollin::HollinTheme::colour(s.outlineVariant);
    grid.setAlphaF(0.5f);
    painter.setPen(QPen(grid, 1));
    for (const GridLine& line : m.grid) {
        const double y = snapped(line.y, 1, scale);
        painter.drawLine(QPointF(line.x1, y), QPointF(line.x2, y));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(style_.bars.current());
    for (const QRectF& bar : m.bars) {
        if (bar.height() > 0 && bar.width() > 0)
            painter.drawPath(topRounded(bar, kBarRadius));
    }

    if (style_.line && m.line.size() >= 2) {
        QPen pen(style_.line->current(), style_.lineWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(m.line.constData(), int(m.line.size()));
    }

    if (style_.dots) {
        QColor dot = style_.dots->current();
        // Each dot is filled on its own, so translucent dots add up where they overlap: at 0.55,
        // two give 1 - 0.45 * 0.45, about 0.8, and crowded places look denser.
        dot.setAlphaF(float(style_.dotOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        for (const QPointF& at : m.dots)
            painter.drawEllipse(at, kDotRadius, kDotRadius);
    }

    // The theme's secondary text colour, or its main one where it has none.
    const QRgb labelRole = s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
    painter.setPen(hollin::HollinTheme::colour(labelRole));
    const QFont font = fontOfPixels(9.5, this);
    painter.setFont(font);
    const QFontMetricsF metrics(font, this);
    for (const Label& label : m.labels) {
        const QRectF box = label.box(metrics.height());
        const Qt::Alignment align = label.align == Align::left ? Qt::AlignLeft
            : label.align == Align::right                      ? Qt::AlignRight
                                                               : Qt::AlignHCenter;
        painter.drawText(
            box, align | Qt::AlignTop, metrics.elidedText(label.text, Qt::ElideRight, box.width()));
    }
}

// Stacks title, legend and canvas from top to bottom as children of the card, which deletes them.
// With an empty legend, neither the legend widget nor the gap above it is made, and legend() stays
// null.
ChartCard::ChartCard(
    const QString& title, QList<LegendEntry> legend, int height, ChartCanvas::Style style, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("analyticsChartCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("chartTitle"));
    title_->setFont(fontOfPixels(14, this, QFont::Medium));
    column->addWidget(title_);
    if (!legend.isEmpty()) {
        column->addSpacing(8);
        legend_ = new ChartLegend(std::move(legend), this);
        column->addWidget(legend_);
    }
    column->addSpacing(8);
    canvas_ = new ChartCanvas(height, style, this);
    column->addWidget(canvas_);
}

void ChartCard::paintEvent(QPaintEvent*) { paintCardBackground(this); }

void paintCardBackground(QWidget* card)
{
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    const hollin::GeneratedScheme& s = scheme();
    painter.setPen(QPen(hollin::HollinTheme::colour(s.outlineVariant), 1));
    painter.setBrush(hollin::HollinTheme::colour(s.surfaceContainerLow));
    // The 1-wide pen is centred on the outline, so moving each edge in by 0.5 keeps the whole
    // stroke inside the widget: the left one covers 0 to 1 instead of -0.5 to 0.5.
    painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

WeeklyViewsChart::WeeklyViewsChart(QList<WeekBucket> weeks, QWidget* parent)
    : ChartCard(QStringLiteral("Weekly views: total vs average per video"),
        { { chart_colours::blue, QStringLiteral("Total views (left)") },
            { chart_colours::red, QStringLiteral("Avg / video (right)") } },
        200, ChartCanvas::Style { chart_colours::blue, chart_colours::red, 2, std::nullopt, 1 }, parent)
{
    // The base class and its canvas are built before weeks_, so the data is stored here, in the
    // body. The function captures the card, not the list, and reads whatever weeks_ holds when it
    // is called.
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::weeklyViews(weeks_, size); });
}

void WeeklyViewsChart::setWeeks(QList<WeekBucket> weeks)
{
    // Compares storage, not contents: an equal list built separately is laid out again. As weeks_
    // shares the storage, a caller who edits their copy detaches it, and it then counts as another
    // list.
    if (weeks.isSharedWith(weeks_))
        return;
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::weeklyViews(weeks_, size); });
}

CadenceChart::CadenceChart(QList<WeekBucket> weeks, QWidget* parent)
    : ChartCard(QStringLiteral("Publishing cadence: videos per week"), {}, 160,
        ChartCanvas::Style { chart_colours::blue, std::nullopt, 2, std::nullopt, 1 }, parent)
{
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::cadence(weeks_, size); });
}

void CadenceChart::setWeeks(QList<WeekBucket> weeks)
{
    if (weeks.isSharedWith(weeks_))
        return;
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::cadence(weeks_, size); });
}

// The title's count is read before the body moves points away. The window only words the legend:
// the layout is not given it, and setPoints leaves the legend as it was built.
ViewsScatterChart::ViewsScatterChart(QList<ScatterPoint> points, int window, QWidget* parent)
    : ChartCard(QStringLiteral("Views per video over time (n=%1)").arg(points.size()),
        { { chart_colours::blue, QStringLiteral("Each dot = a video") },
            { chart_colours::amber, QString::number(window) + QStringLiteral("-video moving average") } },
        220, ChartCanvas::Style { chart_colours::blue, chart_colours::amber, 2.5, chart_colours::blue, 0.55 },
        parent)
{
    points_ = std::move(points);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::scatter(points_, size); });
}

void ViewsScatterChart::setPoints(QList<ScatterPoint> points)
{
    if (points.isSharedWith(points_))
        return;
    points_ = std::move(points);
    // The count comes from points_ because points has been moved from. The title is not part of
    // the marks, so setPlot alone would leave the old count showing.
    titleLabel()->setText(QStringLiteral("Views per video over time (n=%1)").arg(points_.size()));
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::scatter(points_, size); });
}

EngagementChart::EngagementChart(QList<WeekBucket> weeks, QWidget* parent)
    : ChartCard(QStringLiteral("Engagement: likes per 1,000 views"), {}, 160,
        ChartCanvas::Style { chart_colours::green, chart_colours::green, 2, chart_colours::green, 1 }, parent)
{
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::engagement(weeks_, size); });
}

void EngagementChart::setWeeks(QList<WeekBucket> weeks)
{
    if (weeks.isSharedWith(weeks_))
        return;
    weeks_ = std::move(weeks);
    canvas()->setPlot([this](QSizeF size) { return chart_geometry::engagement(weeks_, size); });
}

} // namespace corvalis

#include "moc_analytics_charts.cpp"
