/*
 * Judges from a window and a rendered picture of it whether a person could read its texts and make
 * out its controls. Widgets are walked in the topmost reachable layer; their geometry says where a
 * text or mark lies, and the pixels of the picture there give its contrast. What is hidden by a
 * menu or a floating widget, or scrolled away, is left out rather than reported. Texts are also
 * checked for being cut off, for a "&" swallowed as a mnemonic and for running into one another.
 * The functions measure and describe; comparing a contrast with the required value is left to the
 * caller. Picture and window must share one coordinate system, one pixel to one unit.
 */
#include "tests/screens/readability.h"

#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_chip.h"
#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

namespace corvalis::testing {

namespace {

QString nameOf(const QWidget* widget)
{
    // Gives for example "QLabel#title"; a widget without an object name ends in a bare "#".
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

// The buttons the style draws (and the kit's push buttons, which follow them) read a lone "&" as a
// keyboard mnemonic; the kit's chips, switches and rows, and the app's own painted rows, draw their text
// as it is.
bool readsMnemonics(const QAbstractButton* button)
{
    return qobject_cast<const QPushButton*>(button) || qobject_cast<const QToolButton*>(button)
        || qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
}

// The text as the app wrote it, from a text set on a control that reads mnemonics: "&&" stands for "&".
QString writtenText(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Said of a text that the toolkit shows other than written; empty when it shows as written.
QString misshownText(const QString& label)
{
    if (!hollin::hasMnemonic(label))
        return {};
    return QStringLiteral("shown as “%1”: its “&” is taken for a keyboard mnemonic")
        .arg(hollin::shownMnemonicText(label));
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
    // The walk starts at the widget itself, so a floating widget is its own answer. A parent
    // without a layout decides nothing and the walk goes on upwards; a separate window is not
    // counted as floating.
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
    // childAt gives the innermost visible widget at the point, and the walk climbs from there.
    // Meeting the widget or one of its ancestors first means nothing covers it. That test must
    // come before the floating one, or a text inside a floating panel would count as hidden by its
    // own panel.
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
        // A menu has its own coordinates, so its corner goes through global ones into the
        // window's, where the texts' areas are also given.
        if (top != window && top->isVisible() && qobject_cast<QMenu*>(top))
            areas.append(QRect(window->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->size()));
    }
    return areas;
}

bool underPopup(const QList<QRect>& popups, const QRect& area)
{
    // Touching any part of a menu is enough: a half covered text would give a false contrast.
    return std::any_of(
        popups.cbegin(), popups.cend(), [&area](const QRect& p) { return p.intersects(area); });
}

bool insideScrollArea(const QWidget* widget, const QWidget* stop)
{
    // Starts at the parent, so a scroll area is not held to be inside itself, and ends before the
    // stop widget.
    for (const QWidget* w = widget->parentWidget(); w && w != stop; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    }
    return false;
}

// Where the text itself is drawn inside a label.
QRect labelTextRect(const QLabel* label)
{
    // Repeats the label's own placing of its text, so that colours are sampled where the glyphs
    // are and not over the whole label. Leading and trailing alignment are first turned into left
    // or right for the label's direction.
    const QRect box = label->contentsRect();
    const QFontMetrics metrics(label->font());
    int flags = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    QString text = label->text();
    // Markup would be measured as if its tags were drawn, so rich text is reduced to its plain
    // words first. Automatic format is settled with Qt's own guess.
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    // Text too long for the label measures larger than it; the result is held to the contents area
    // plus 2 pixels on each side.
    return metrics.boundingRect(box, flags, text).intersected(box.adjusted(-2, -2, 2, 2));
}

// What one widget's text looks like from its geometry alone, before visibility and colours are
// considered. An empty clipped or misshown means there is nothing to report.
struct Candidate {
    QWidget* widget;
    QString text;
    QRect local; // the text's area in the widget
    QString clipped;
    // The default lets labels and line fields leave it out; only buttons fill it in.
    QString misshown = {};
};

// Finds the text of a label, line field or button and whether it fits. Gives nothing for other
// widgets and for blank texts, so the caller can pass in whatever it finds.
std::optional<Candidate> candidateFor(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().trimmed().isEmpty())
            return std::nullopt;
        QString clipped;
        // A wrapped label can trade height for width, so what counts is the height it needs at its
        // present width. One pixel of slack absorbs rounding: needing 41 with 40 passes, needing
        // 42 is reported.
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
        // An empty field shows its placeholder, which must be as readable as a typed text.
        const QString text = field->text().isEmpty() ? field->placeholderText() : field->text();
        if (text.trimmed().isEmpty())
            return std::nullopt;
        QString clipped;
        const QFontMetrics metrics(field->font());
        if (metrics.height() > field->height())
            clipped = QStringLiteral("a line of text is taller than the field");
        // The inset of 4 pixels keeps the field's frame out of the colour count.
        return Candidate { widget, text, field->rect().adjusted(4, 4, -4, -4), clipped };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const bool mnemonics = readsMnemonics(button);
        const QString text = mnemonics ? hollin::shownMnemonicText(button->text()) : button->text();
        if (text.trimmed().isEmpty())
            return std::nullopt;
        const QString misshown = mnemonics ? misshownText(button->text()) : QString();
        QString clipped;
        // The kit's button can tell which label it really shows; any difference from the full text
        // is a cut. If the button is also smaller than its size hint, the message below replaces
        // this one.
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
        // The inset follows the height: a button 40 high loses 10 pixels at the left and right and
        // 8 at the top and bottom. The text is given as the app wrote it, so a report can be
        // matched with the source.
        return Candidate { widget, mnemonics ? writtenText(button->text()) : text, inner, clipped, misshown };
    }
    return std::nullopt;
}

// A QColor made from a QRgb ignores the alpha, so the colours are compared as opaque.
double luminanceContrast(QRgb a, QRgb b) { return hollin::contrastRatio(QColor(a), QColor(b)); }

} // namespace

// Takes the most frequent colour as the background and the colour that contrasts most with it as
// the foreground. With 90 white and 10 black pixels that is black on white. The blended pixels at
// glyph edges lie between the two and lose to the full stroke colour. The cast below needs an
// image with 32 bits a pixel.
AreaColours coloursIn(const QImage& image, const QRect& area)
{
    AreaColours result;
    // An area wholly outside the picture gives the default result, not an error.
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return result;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[line[x] | 0xFF000000];
    }
    // Starts below any count so that the first colour is taken. Between equally frequent colours
    // the hash's order decides, which is not fixed.
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            result.background = it.key();
        }
    }
    // An area of one colour thus reports that colour as both background and foreground.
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

// One line for a failure message. The text is cut to 60 characters, and each kind of trouble is
// added only when it was found.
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
    if (!misshown.isEmpty())
        line += QStringLiteral("; ") + misshown;
    return line;
}

// Gathers the words in the reachable layer as the toolkit shows them, with mnemonics resolved.
// Visibility is asked of dropdowns alone, so labels, buttons, tabs and menus that are hidden at
// the moment are included too.
QStringList shownTexts(QWidget* window)
{
    QStringList shown;
    QWidget* layer = reachableLayer(window);
    const auto readMenu = [&shown](const QMenu* menu) {
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                shown.append(hollin::shownMnemonicText(action->text()));
        }
    };
    for (QWidget* widget : layer->findChildren<QWidget*>()) {
        // A label's text is taken as it was set, markup included.
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown.append(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown.append(readsMnemonics(button) ? hollin::shownMnemonicText(button->text()) : button->text());
        else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                shown.append(hollin::shownMnemonicText(tabs->tabText(i)));
        } else if (auto* menu = qobject_cast<QMenu*>(widget))
            readMenu(menu);
        else if (auto* picker = qobject_cast<hollin::HollinDropdown*>(widget);
                 picker && picker->isVisible()) {
            shown.append(picker->currentText());
            // The menu is opened just to read its items and closed again, so the call disturbs the
            // window for a moment; take the picture before or after it, not during.
            picker->showMenu();
            if (QMenu* open = picker->openMenu()) {
                readMenu(open);
                open->close();
            }
        }
    }
    return shown;
}

// The most frequent colour in a band of the given width around the area. For an area of 18 × 18
// and a margin of 2 the band has 22 × 22 − 18 × 18 = 160 pixels. Where the band holds no pixel, as
// when the area fills the image, the result is 0.
QRgb colourAround(const QImage& image, const QRect& area, int margin)
{
    const QRect outer = area.adjusted(-margin, -margin, margin, margin).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = outer.left(); x <= outer.right(); ++x) {
            // The indicator's own pixels are left out, or a large filled mark would be taken for
            // its own surroundings.
            if (!area.contains(x, y))
                ++counts[line[x] | 0xFF000000];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// Measures how strongly a mark stands out from the colour behind it, whatever the mark's shape or
// own colour. Each pixel is compared with that colour and one of the strongest values is chosen,
// since an average would be pulled down by the empty space within an outline.
double indicatorContrast(const QImage& image, const QRect& indicator, QRgb behind)
{
    const QRect r = indicator.intersected(image.rect());
    // 1 is the ratio of two equal colours: a mark outside the picture cannot be told from its
    // surroundings.
    if (r.isEmpty())
        return 1;
    QList<double> levels;
    levels.reserve(r.width() * r.height());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            levels.append(luminanceContrast(line[x] | 0xFF000000, behind | 0xFF000000));
    }
    // As many pixels as half the longer side: a tick or a thin outline has that many, a stray pixel not.
    const qsizetype stroke = std::clamp<qsizetype>(std::max(r.width(), r.height()) / 2, 1, levels.size());
    // For a mark of 18 × 18 the stroke is 9, so the ninth strongest contrast is returned: eight
    // stray pixels cannot raise it, while a tick of nine or more strong pixels shows its full
    // value. A full sort is not needed for that.
    std::nth_element(levels.begin(), levels.begin() + (stroke - 1), levels.end(), std::greater<double>());
    return levels.at(stroke - 1);
}

QString IndicatorReading::describe() const
{
    return QStringLiteral("%1 %2 at %3,%4 %5×%6: contrast %7 with what lies around it (needs 3.0)")
        .arg(widget, what)
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(contrast, 0, 'f', 2);
}

// Finds the marks by which a person recognises a control or its state, and measures each against
// its surroundings. Disabled controls and marks not wholly in view are skipped. The frame must
// show the window as it stands now, since the positions are read live from the widgets.
QList<IndicatorReading> readIndicators(QWidget* window, const QImage& frame)
{
    const QList<QRect> popups = popupAreas(window);
    QList<IndicatorReading> readings;
    QWidget* layer = reachableLayer(window);
    for (QWidget* widget : layer->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        struct Found {
            QString what;
            QRect local;
            // The indicator's own container, for a mark drawn inside a control; else what lies around it.
            bool onContainer = false;
        };
        QList<Found> found;
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            // The style decides where the indicator goes, and it needs the widget's rectangle,
            // state and direction from the option to do so.
            option.initFrom(box);
            found.append({ QStringLiteral("check box"),
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box) });
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            found.append({ QStringLiteral("radio button"),
                radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio) });
        } else if (auto* toggle = qobject_cast<hollin::HollinSwitch*>(widget)) {
            // The size hint serves as the track's size, centred in the widget: a hint of 52 × 32
            // in a switch of 60 × 40 starts at 4,4.
            const QSize track = toggle->sizeHint();
            found.append({ QStringLiteral("switch"),
                QRect(QPoint((toggle->width() - track.width()) / 2, (toggle->height() - track.height()) / 2),
                    track) });
        } else if (auto* chip = qobject_cast<hollin::HollinChip*>(widget); chip && chip->isChecked()) {
            // The place of the mark, 18 dp square, 8 dp from the left and centred in height, is
            // worked out here and not asked of the chip, so it has to follow any change in how the
            // chip is drawn.
            const int icon = hollin::dp(18);
            found.append({ QStringLiteral("selected chip’s mark"),
                QRect(hollin::dp(8), (chip->height() - icon) / 2, icon, icon), true });
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            // The slider's own function for filling this option is protected, so its fields are
            // set by hand; the style places the handle from them.
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.subControls = QStyle::SC_None;
            option.orientation = slider->orientation();
            option.maximum = slider->maximum();
            option.minimum = slider->minimum();
            option.tickPosition = slider->tickPosition();
            option.tickInterval = slider->tickInterval();
            // Must be worked out before the direction is overwritten below. A horizontal slider
            // that is not inverted gives true in a right-to-left layout and false otherwise; a
            // vertical one that is not inverted gives true, as its minimum lies at the bottom.
            option.upsideDown = (slider->orientation() == Qt::Horizontal)
                ? (slider->invertedAppearance() != (option.direction == Qt::RightToLeft))
                : (!slider->invertedAppearance());
            option.direction = Qt::LeftToRight;
            option.sliderPosition = slider->sliderPosition();
            option.sliderValue = slider->value();
            option.singleStep = slider->singleStep();
            option.pageStep = slider->pageStep();
            if (slider->orientation() == Qt::Horizontal)
                option.state |= QStyle::State_Horizontal;
            found.append({ QStringLiteral("slider handle"),
                slider->style()->subControlRect(
                    QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider) });
        }
        if (found.isEmpty())
            continue;
        const QRect visible = widget->visibleRegion().boundingRect();
        for (const Found& f : std::as_const(found)) {
            // An indicator the list has scrolled partly out of sight is read once it is in.
            if (f.local.isEmpty() || !visible.contains(f.local))
                continue;
            const QRect area(widget->mapTo(window, f.local.topLeft()), f.local.size());
            if (underFloatingWidget(widget, window, area.center()) || underPopup(popups, area))
                continue;
            // A chip's mark lies on the chip's fill, so it is compared with the commonest colour
            // of the whole chip. The other marks are compared with the band just outside them.
            const QRgb behind = f.onContainer
                ? coloursIn(frame, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).background
                : colourAround(frame, area);
            IndicatorReading reading;
            reading.widget = nameOf(widget);
            reading.what = f.what;
            reading.area = area;
            reading.contrast = indicatorContrast(frame, area, behind);
            readings.append(reading);
        }
    }
    return readings;
}

// Works in passes: the texts of widgets, the labels of menus and tabs, the painted rows of message
// lists, and last a comparison of all readings with each other for overlaps. The overlap pass
// needs the complete list, so a new source of texts has to be added before it.
QList<TextReading> readTexts(QWidget* window, const QImage& frame)
{
    const QList<QRect> popups = popupAreas(window);
    QList<TextReading> readings;
    // Runs parallel to the readings: owners[i] is the widget that readings[i] belongs to, so the
    // two lists must be appended to together.
    QList<QWidget*> owners;
    QWidget* layer = reachableLayer(window);
    QList<QWidget*> widgets = layer->findChildren<QWidget*>();
    // The notice lies above any layer.
    if (QWidget* notice = window->findChild<QWidget*>(QStringLiteral("noticeBar"));
        notice && notice->isVisible()) {
        // When the layer already contains the notice, its children are in the list, and adding
        // them again would read them twice.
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
        reading.misshown = candidate->misshown;
        // The size of the font really used, which may differ from the one asked for. From 18
        // pixels up a contrast of 3.0 is enough; at 17 it must be 4.5.
        reading.pixelSize = QFontInfo(widget->font()).pixelSize();
        reading.required = reading.pixelSize >= 18 ? 3.0 : 4.5;
        // Just the part in view is measured, since the pixels at the hidden part belong to
        // something else.
        const QRect local = candidate->local.intersected(visible);
        if (local.isEmpty())
            continue;
        // Catches a text that fits its own widget but is cut by a parent. Inside a scroll area
        // that is ordinary, and a cut found earlier keeps its more exact message.
        if (reading.clipped.isEmpty() && visible != widget->rect() && !insideScrollArea(widget, window)
            && !candidate->local.isEmpty() && !visible.contains(candidate->local))
            reading.clipped = QStringLiteral("cut by the widget around it");
        reading.area = QRect(widget->mapTo(window, local.topLeft()), local.size());
        // A floating widget is looked for at the centre of the text alone, a menu over its whole
        // area.
        if (underFloatingWidget(widget, window, reading.area.center()) || underPopup(popups, reading.area))
            continue;
        reading.contrast = coloursIn(frame, reading.area).contrast;
        readings.append(reading);
        owners.append(widget);
    }
    // The items of the menus that open from the layer (shown or not yet opened) and its tabs: the toolkit
    // reads mnemonics in both. Only how they show is judged here; an open menu's colours are the kit's.
    const auto addLabel = [&](QWidget* owner, const QString& what, const QString& label) {
        // Makes a reading only for a label that shows wrongly. Its contrast is set to 21, the
        // highest ratio there is, so that it cannot also fail for colours that were never
        // measured.
        const QString misshown = misshownText(label);
        if (misshown.isEmpty())
            return;
        TextReading reading;
        reading.widget = nameOf(owner) + QLatin1Char(' ') + what;
        reading.text = writtenText(label);
        reading.contrast = 21;
        reading.misshown = misshown;
        readings.append(reading);
        owners.append(owner);
    };
    QList<QMenu*> menus = layer->findChildren<QMenu*>();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // An open menu need not be a child of the layer, so the visible top-level ones are added;
        // the check for those already listed keeps their items from being reported twice.
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible() && !menus.contains(menu))
            menus.append(menu);
    }
    for (QMenu* menu : std::as_const(menus)) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                addLabel(menu, QStringLiteral("item"), action->text());
        }
    }
    for (QWidget* widget : std::as_const(widgets)) {
        if (auto* tabs = qobject_cast<QTabBar*>(widget); tabs && tabs->isVisible()) {
            for (int i = 0; i < tabs->count(); ++i)
                addLabel(tabs, QStringLiteral("tab"), tabs->tabText(i));
        }
    }
    // A list of messages paints its rows' texts itself: each shown row's texts are read where they lie.
    for (QWidget* widget : std::as_const(widgets)) {
        auto* list = qobject_cast<MessageListView*>(widget);
        if (!list || !list->isVisible())
            continue;
        QWidget* viewport = list->viewport();
        const QRect visible = viewport->visibleRegion().boundingRect();
        for (int row = 0; row < list->messageModel()->rowCount(); ++row) {
            // Row rectangles are in the viewport's coordinates, as is the visible area, so rows
            // out of sight are passed over before their layout is asked for.
            const QRect rowRect = list->rowRect(row);
            if (!rowRect.intersects(visible))
                continue;
            const TileLayout* layout = list->rowLayout(row);
            if (!layout)
                continue;
            // The tile gives its texts relative to the row, with the fonts of the list's own
            // delegate; moving them by the row's corner puts them in the viewport.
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
                // The limit is taken from the exact size, the report from the rounded one: 17.6 is
                // reported as 18 and still needs 4.5.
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
        // Starting at i + 1 compares each pair once and no reading with itself.
        for (qsizetype j = i + 1; j < readings.size(); ++j) {
            if (owners[i]->isAncestorOf(owners[j]) || owners[j]->isAncestorOf(owners[i]))
                continue;
            // One drawn over the other hides it where they meet.
            if (floatingAncestor(owners[i], window) != floatingAncestor(owners[j], window))
                continue;
            const QRect overlap = readings[i].area.intersected(readings[j].area);
            // Boxes that merely touch are let pass: 2 pixels shared in either direction is no
            // clash, 3 × 3 is.
            if (overlap.width() > 2 && overlap.height() > 2) {
                // Each of the two names the other. A reading with several clashes keeps the last
                // one found, since the text is replaced and not extended.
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
