#include "tests/screens/readability.h"

#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace corvalis::testing {

namespace {

QString nameOf(const QWidget* widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

QString shownButtonText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x1f"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x1f'), QLatin1Char('&'));
    return text;
}

// The layer a person can reach: an open overlay's panel hides everything under its scrim.
QWidget* reachableLayer(QWidget* window)
{
    ModalOverlay* top = nullptr;
    for (ModalOverlay* overlay : window->findChildren<ModalOverlay*>()) {
        if (overlay->isVisible() && !overlay->isFinished())
            top = overlay; // the last opened lies on top
    }
    return top ? top->panel() : window;
}

// A widget placed by hand over others (in no layout of a parent that lays out the rest: a floating button,
// a notice), or the one of its ancestors that is; null for a widget that sits in the layout's flow.
QWidget* floatingAncestor(QWidget* widget, const QWidget* window)
{
    for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        if (parent && parent->layout() && parent->layout()->indexOf(w) < 0 && !w->isWindow())
            return w;
    }
    return nullptr;
}

// A text a floating widget is drawn over is hidden there, not unreadable: a list scrolls it clear.
bool underFloatingWidget(QWidget* widget, QWidget* window, QPoint at)
{
    for (QWidget* top = window->childAt(at); top && top != window; top = top->parentWidget()) {
        if (top == widget || top->isAncestorOf(widget))
            return false;
        if (floatingAncestor(top, window) == top)
            return true;
    }
    return false;
}

// Where an open menu (a window of its own, drawn over the window it opened from) hides the window's texts.
QList<QRect> popupAreas(const QWidget* window)
{
    QList<QRect> areas;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && qobject_cast<QMenu*>(top))
            areas.append(QRect(window->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->size()));
    }
    return areas;
}

bool underPopup(const QList<QRect>& popups, const QRect& area)
{
    return std::any_of(
        popups.cbegin(), popups.cend(), [&area](const QRect& p) { return p.intersects(area); });
}

bool insideScrollArea(const QWidget* widget, const QWidget* stop)
{
    for (const QWidget* w = widget->parentWidget(); w && w != stop; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    }
    return false;
}

// Where the text itself is drawn inside a label.
QRect labelTextRect(const QLabel* label)
{
    const QRect box = label->contentsRect();
    const QFontMetrics metrics(label->font());
    int flags = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    QString text = label->text();
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    return metrics.boundingRect(box, flags, text).intersected(box.adjusted(-2, -2, 2, 2));
}

struct Candidate {
    QWidget* widget;
    QString text;
    QRect local; // the text's area in the widget
    QString clipped;
};

std::optional<Candidate> candidateFor(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().trimmed().isEmpty())
            return std::nullopt;
        QString clipped;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                clipped = QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
        } else {
            const QSize needed = label->sizeHint();
            if (needed.width() > label->width() + 1 || needed.height() > label->height() + 1)
                clipped = QStringLiteral("needs %1 × %2, has %3 × %4")
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(label->width())
                              .arg(label->height());
        }
        return Candidate { widget, label->text(), labelTextRect(label), clipped };
    }
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        const QString text = field->text().isEmpty() ? field->placeholderText() : field->text();
        if (text.trimmed().isEmpty())
            return std::nullopt;
        QString clipped;
        const QFontMetrics metrics(field->font());
        if (metrics.height() > field->height())
            clipped = QStringLiteral("a line of text is taller than the field");
        return Candidate { widget, text, field->rect().adjusted(4, 4, -4, -4), clipped };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const QString text = shownButtonText(button->text());
        if (text.trimmed().isEmpty())
            return std::nullopt;
        QString clipped;
        if (auto* kit = qobject_cast<hollin::HollinButton*>(button); kit && kit->shownLabel() != text)
            clipped = QStringLiteral("shown as “%1”").arg(kit->shownLabel());
        const QSize needed = button->sizeHint();
        if (needed.width() > button->width() + 1 || needed.height() > button->height() + 1)
            clipped = QStringLiteral("needs %1 × %2, has %3 × %4")
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(button->width())
                          .arg(button->height());
        // The label sits in the middle; the edges hold the button's own outline and corners.
        const QRect inner = button->rect().adjusted(
            button->height() / 4, button->height() / 5, -button->height() / 4, -button->height() / 5);
        return Candidate { widget, text, inner, clipped };
    }
    return std::nullopt;
}

double luminanceContrast(QRgb a, QRgb b) { return hollin::contrastRatio(QColor(a), QColor(b)); }

} // namespace

AreaColours coloursIn(const QImage& image, const QRect& area)
{
    AreaColours result;
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return result;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[line[x] | 0xFF000000];
    }
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            result.background = it.key();
        }
    }
    result.foreground = result.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = luminanceContrast(it.key(), result.background);
        if (c > result.contrast) {
            result.contrast = c;
            result.foreground = it.key();
        }
    }
    return result;
}

QString TextReading::describe() const
{
    QString line = QStringLiteral("%1 “%2” at %3,%4 %5×%6: contrast %7 (needs %8)")
                       .arg(widget, text.left(60))
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                       .arg(contrast, 0, 'f', 2)
                       .arg(required, 0, 'f', 1);
    if (!clipped.isEmpty())
        line += QStringLiteral("; cut off: ") + clipped;
    if (!overlaps.isEmpty())
        line += QStringLiteral("; runs into ") + overlaps;
    return line;
}

QList<TextReading> readTexts(QWidget* window, const QImage& frame)
{
    const QList<QRect> popups = popupAreas(window);
    QList<TextReading> readings;
    QList<QWidget*> owners;
    QWidget* layer = reachableLayer(window);
    QList<QWidget*> widgets = layer->findChildren<QWidget*>();
    // The notice lies above any layer.
    if (QWidget* notice = window->findChild<QWidget*>(QStringLiteral("noticeBar"));
        notice && notice->isVisible()) {
        if (!layer->isAncestorOf(notice))
            widgets += notice->findChildren<QWidget*>();
    }
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        const auto candidate = candidateFor(widget);
        if (!candidate)
            continue;
        // What of the widget shows through its ancestors; text scrolled out of sight is not seen.
        const QRect visible = widget->visibleRegion().boundingRect();
        if (visible.isEmpty())
            continue;
        TextReading reading;
        reading.widget = nameOf(widget);
        reading.text = candidate->text;
        reading.clipped = candidate->clipped;
        reading.pixelSize = QFontInfo(widget->font()).pixelSize();
        reading.required = reading.pixelSize >= 18 ? 3.0 : 4.5;
        const QRect local = candidate->local.intersected(visible);
        if (local.isEmpty())
            continue;
        if (reading.clipped.isEmpty() && visible != widget->rect() && !insideScrollArea(widget, window)
            && !candidate->local.isEmpty() && !visible.contains(candidate->local))
            reading.clipped = QStringLiteral("cut by the widget around it");
        reading.area = QRect(widget->mapTo(window, local.topLeft()), local.size());
        if (underFloatingWidget(widget, window, reading.area.center()) || underPopup(popups, reading.area))
            continue;
        reading.contrast = coloursIn(frame, reading.area).contrast;
        readings.append(reading);
        owners.append(widget);
    }
    // A list of messages paints its rows' texts itself: each shown row's texts are read where they lie.
    for (QWidget* widget : std::as_const(widgets)) {
        auto* list = qobject_cast<MessageListView*>(widget);
        if (!list || !list->isVisible())
            continue;
        QWidget* viewport = list->viewport();
        const QRect visible = viewport->visibleRegion().boundingRect();
        for (int row = 0; row < list->messageModel()->rowCount(); ++row) {
            const QRect rowRect = list->rowRect(row);
            if (!rowRect.intersects(visible))
                continue;
            const TileLayout* layout = list->rowLayout(row);
            if (!layout)
                continue;
            for (const auto& shown : ChatMessageTile::shownTexts(*layout, list->messageDelegate()->fonts())) {
                const QRect whole = shown.rect.translated(rowRect.topLeft());
                const QRect local = whole.intersected(visible);
                // A line the list has scrolled partly out of sight is read once it is in.
                if (local.isEmpty() || local.height() < whole.height())
                    continue;
                TextReading reading;
                reading.widget = nameOf(list) + QStringLiteral(" row ") + QString::number(row);
                reading.text = shown.text;
                reading.pixelSize = qRound(shown.pixelSize);
                reading.required = shown.pixelSize >= 18 ? 3.0 : 4.5;
                reading.area = QRect(viewport->mapTo(window, local.topLeft()), local.size());
                if (underPopup(popups, reading.area))
                    continue;
                reading.contrast = coloursIn(frame, reading.area).contrast;
                readings.append(reading);
                // The texts of one row are laid out apart by the tile itself.
                owners.append(viewport);
            }
        }
    }
    // Two texts never share pixels, unless one lies inside the other's widget (a label on a button).
    for (qsizetype i = 0; i < readings.size(); ++i) {
        for (qsizetype j = i + 1; j < readings.size(); ++j) {
            if (owners[i]->isAncestorOf(owners[j]) || owners[j]->isAncestorOf(owners[i]))
                continue;
            // One drawn over the other hides it where they meet.
            if (floatingAncestor(owners[i], window) != floatingAncestor(owners[j], window))
                continue;
            const QRect overlap = readings[i].area.intersected(readings[j].area);
            if (overlap.width() > 2 && overlap.height() > 2) {
                readings[i].overlaps = readings[j].widget + QStringLiteral(" “") + readings[j].text.left(40)
                    + QStringLiteral("”");
                readings[j].overlaps = readings[i].widget + QStringLiteral(" “") + readings[i].text.left(40)
                    + QStringLiteral("”");
            }
        }
    }
    return readings;
}

} // namespace corvalis::testing
