/*
 * Checks the design kit's widgets and helpers by driving real ones and looking at what they paint.
 * A widget test typically puts its widget on a Page, waits until it is on screen, then compares
 * sizes with fixed numbers and painted pixels with the colour roles of the look in force.
 * picture() turns a widget into an image, strongestContrast() asks whether anything in an area
 * stands out, and near() whether a pixel has a given colour. Look and zoom belong to the whole
 * application, so init() puts both back before each run and cleanupTestCase() clears the style
 * sheet at the end.
 */
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_chip.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_empty_state.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_snackbar.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cmath>

using namespace hollin;

namespace {

constexpr HollinThemeMode kModes[] = { HollinThemeMode::light, HollinThemeMode::dark,
    HollinThemeMode::classic, HollinThemeMode::highContrast };

// The widget as painted, at a device pixel ratio of 1.
QImage picture(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // Rendering with DrawChildren alone leaves out the widget's own window background, so
    // untouched pixels keep this fill: they read as the page rather than as transparent black.
    image.fill(HollinThemes::current().pageBackground);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pixel in `area` that stands out most from `background`, as a contrast ratio.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background)
{
    // 1 is the ratio of two equal colours and so the floor: an area with nothing painted on it, or
    // one outside the image, returns 1 and fails a limit of 3 or 4.5.
    double best = 1;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), background));
    return best;
}

bool near(QColor a, QColor b, int tolerance = 3)
{
    // Compared channel by channel: with the default tolerance of 3, a red of 100 matches 97 to
    // 103, and one channel out of range is enough to fail.
    const bool same = std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
    // A mismatch is printed as an aid, since the caller's QVERIFY would show just false. Tests
    // that negate near() or try two pixels can print this line even when they pass.
    if (!same)
        qDebug().noquote() << "painted" << a.name() << "expected" << b.name();
    return same;
}

// A small window with a column for the widgets under test. Widgets added to the layout become
// children of the window, so they are deleted with the Page at the end of its scope.
struct Page {
    // Declared before the layout, which is built on its address: members are initialised in the
    // order they stand here.
    QWidget widget;
    QVBoxLayout* layout;
    Page()
        : layout(new QVBoxLayout(&widget))
    {
        widget.setObjectName(QStringLiteral("corvalisPage"));
        widget.setAttribute(Qt::WA_StyledBackground);
        widget.resize(480, 320);
    }
    void show()
    {
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
};

} // namespace

class TstHollinKit : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The test before may have left another zoom or look behind, and both are shared by the
        // application.
        HollinThemes::setZoom(1.0);
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::light));
    }
    // The texts the app puts into buttons, menus and pickers show their "&" as written; the toolkit would
    // take a lone one for a keyboard mnemonic and hide it.
    void textsWithAnAmpersandShowIt_data()
    {
        QTest::addColumn<QString>("text");
        // The samples put the ampersand where it is easily lost: before a space, inside a word
        // (Q&A), doubled (both must show) and standing alone.
        for (const char* text : { "Owner & mods", "Paid & members", "Edit column & cells",
                 "Browse this channel’s videos & lives in-app", "Super Chats & members", "Lists & filters",
                 "Q&A view", "R&&B night", "&" })
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void textsWithAnAmpersandShowIt()
    {
        QFETCH(QString, text);
        // There and back: the escaped form must read as the text that went in, and hold no
        // mnemonic. For "R&&B night" this means that both ampersands survive.
        QCOMPARE(shownMnemonicText(mnemonicFree(text)), text);
        QVERIFY(!hasMnemonic(mnemonicFree(text)));

        Page page;
        auto* button = new HollinButton(text, HollinButton::Variant::text);
        auto* picker = new HollinDropdown;
        picker->addItem(text);
        page.layout->addWidget(button);
        page.layout->addWidget(picker);
        page.show();
        QCOMPARE(button->shownLabel(), text);
        QCOMPARE(picker->currentText(), text);
        // The menu exists while it is open, so openMenu() is checked before its items are read.
        picker->showMenu();
        QVERIFY(picker->openMenu());
        const QList<QAction*> items = picker->openMenu()->actions();
        QCOMPARE(items.size(), 1);
        QVERIFY(!hasMnemonic(items.first()->text()));
        QCOMPARE(shownMnemonicText(items.first()->text()), text);
        picker->openMenu()->close();

        QMenu menu;
        // addMenuItem() gets the raw text and makes it free of mnemonics itself, so callers pass
        // labels as they should read and do not escape them first.
        QAction* item = addMenuItem(&menu, text, QStringLiteral("edit"));
        QVERIFY(!hasMnemonic(item->text()));
        QCOMPARE(shownMnemonicText(item->text()), text);
        QVERIFY(!item->icon().isNull());
    }

    // A check box's box and tick, drawn by the kit's style from the roles, stand out at 3:1 from the page
    // in every look: the style's own box lay at 1.03:1 in the dark one.
    void checkBoxesStandOutInEveryLook()
    {
        for (HollinThemeMode mode : kModes) {
            HollinThemes::apply(HollinThemes::forMode(mode));
            for (bool checked : { false, true }) {
                Page page;
                auto* box = new QCheckBox(QStringLiteral("Hide spam / emote-only"));
                box->setChecked(checked);
                page.layout->addWidget(box);
                page.show();
                const QImage image = picture(box);
                QStyleOptionButton option;
                // initFrom() copies the box's size and state, from which the style works out where
                // it draws the indicator.
                option.initFrom(box);
                const QRect indicator
                    = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                QCOMPARE(indicator.size(), QSize(18, 18));
                const QColor page_ = HollinThemes::current().pageBackground;
                QVERIFY2(strongestContrast(image, indicator, page_) >= 3.0, qPrintable(modeName(mode)));
                // The box itself, not a stray pixel: its edge in the variant text colour or its fill in
                // the primary one.
                const QColor edge = role(checked ? ColourRole::primary : ColourRole::onSurfaceVariant);
                // Three pixels in from the left avoids the corner. The edge may fall on the top
                // row or the one below, and a tolerance of 24 accepts a pixel softened by
                // smoothing.
                QVERIFY2(near(image.pixel(indicator.left() + 3, indicator.top()), edge, 24)
                        || near(image.pixel(indicator.left() + 3, indicator.top() + 1), edge, 24),
                    qPrintable(modeName(mode)));
            }
            // A radio button's ring and a slider's handle, likewise.
            Page page;
            auto* radio = new QRadioButton(QStringLiteral("Both"));
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 18);
            // Half of the range 0 to 18 puts the handle at the middle of the slider, the very
            // pixel read below.
            slider->setValue(9);
            page.layout->addWidget(radio);
            page.layout->addWidget(slider);
            page.show();
            const QColor behind = HollinThemes::current().pageBackground;
            QStyleOptionButton option;
            option.initFrom(radio);
            const QRect ring
                = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            QVERIFY2(strongestContrast(picture(radio), ring, behind) >= 3.0, qPrintable(modeName(mode)));
            const QImage track = picture(slider);
            const QPoint middle(slider->width() / 2, slider->height() / 2);
            QVERIFY2(contrastRatio(QColor(track.pixel(middle)), behind) >= 3.0, qPrintable(modeName(mode)));
        }
    }

    // A font grows or shrinks in the unit it is sized in: the kit's pixel-sized fonts report a point size
    // of -1, which scaled gave a negative size that the toolkit refused.
    void scaledFontKeepsItsUnit_data()
    {
        QTest::addColumn<bool>("pixels");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("expected");
        // Pixel sizes end as whole numbers: 14 × 0.85 = 11.9 gives 12 and 14 × 1.2 = 16.8 gives
        // 17, while 1 × 0.5 must not vanish to 0. The point size is compared unrounded, 10 × 1.3 =
        // 13.
        QTest::newRow("14 px at 0.85") << true << 14.0 << 0.85 << 12.0;
        QTest::newRow("14 px at 1.2") << true << 14.0 << 1.2 << 17.0;
        QTest::newRow("1 px at 0.5 stays a pixel") << true << 1.0 << 0.5 << 1.0;
        QTest::newRow("10 pt at 1.3") << false << 10.0 << 1.3 << 13.0;
    }

    void scaledFontKeepsItsUnit()
    {
        QFETCH(bool, pixels);
        QFETCH(double, size);
        QFETCH(double, factor);
        QFETCH(double, expected);
        // The toolkit merely logs a refused size, so the warning is made a failure here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size <= 0")));
        QFont font;
        if (pixels)
            font.setPixelSize(int(size));
        else
            font.setPointSizeF(size);
        const QFont scaled = scaledFont(font, factor);
        if (pixels) {
            QCOMPARE(scaled.pixelSize(), int(expected));
            // A font sized in pixels reports -1 as its point size, so this proves that the unit
            // did not change.
            QCOMPARE(scaled.pointSizeF(), -1.0);
        } else {
            QCOMPARE(scaled.pointSizeF(), expected);
        }
    }

    void cleanupTestCase()
    {
        // Called once after the last test, wherever it stands in the class.
        HollinThemes::setZoom(1.0);
        qApp->setStyleSheet(QString());
    }

    void contrastRatioFollowsTheStandard()
    {
        // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter luminance first: 1.05 / 0.05 =
        // 21 for white and black. Rounding to two places takes out any floating-point remainder.
        QCOMPARE(std::round(contrastRatio(Qt::black, Qt::white) * 100) / 100, 21.0);
        QCOMPARE(contrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
        // The classic grey on white sits just under the line for body text.
        QVERIFY(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
        // One step darker crosses the limit: 0x77 gives about 4.48 and 0x76 about 4.54.
        QVERIFY(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
    }

    void everyLookPairsItsTextRolesReadably_data()
    {
        QTest::addColumn<int>("mode");
        for (HollinThemeMode mode : kModes)
            QTest::newRow(qPrintable(modeName(mode))) << int(mode);
    }

    void everyLookPairsItsTextRolesReadably()
    {
        QFETCH(int, mode);
        const HollinTheme& t = HollinThemes::forMode(HollinThemeMode(mode));
        // Text role first, background second: a new pairing in a widget is covered here once it is
        // listed.
        const QList<std::pair<ColourRole, ColourRole>> pairs = {
            { ColourRole::onSurface, ColourRole::surface },
            { ColourRole::onSurfaceVariant, ColourRole::surface },
            { ColourRole::onSurface, ColourRole::page },
            { ColourRole::onSurfaceVariant, ColourRole::page },
            { ColourRole::onSurface, ColourRole::surfaceContainerLow },
            { ColourRole::onSurface, ColourRole::surfaceContainerHigh },
            { ColourRole::onSurfaceVariant, ColourRole::surfaceContainerHigh },
            { ColourRole::primary, ColourRole::surface },
            { ColourRole::primary, ColourRole::surfaceContainerHigh },
            { ColourRole::error, ColourRole::page },
            { ColourRole::onPrimary, ColourRole::primary },
            { ColourRole::onSecondaryContainer, ColourRole::secondaryContainer },
            { ColourRole::inverseOnSurface, ColourRole::inverseSurface },
            { ColourRole::inversePrimary, ColourRole::inverseSurface },
            { ColourRole::onTitleBar, ColourRole::titleBar },
        };
        for (const auto& [text, behind] : pairs) {
            // Read from the theme itself, so no look has to be applied, and a failure names both
            // roles with their ratio.
            const double ratio = contrastRatio(t.role(text), t.role(behind));
            QVERIFY2(ratio >= 4.5,
                qPrintable(QStringLiteral("%1 on %2: %3").arg(roleName(text), roleName(behind)).arg(ratio)));
        }
    }

    void oneStyleSheetPerLookAndZoom()
    {
        QSet<QString> sheets;
        for (HollinThemeMode mode : kModes)
            sheets.insert(HollinThemes::styleSheet(HollinThemes::forMode(mode), 1.0));
        QCOMPARE(sheets.size(), 4);
        const HollinTheme& contrast = HollinThemes::forMode(HollinThemeMode::highContrast);
        QVERIFY(HollinThemes::styleSheet(contrast, 1.0).contains(u"border: 3px solid #000000"));
        // The sheet carries every size at the zoom: a 40 high button is 60 at 150 %.
        const HollinTheme& light = HollinThemes::forMode(HollinThemeMode::light);
        QVERIFY(HollinThemes::styleSheet(light, 1.0).contains(u"min-height: 40px"));
        QVERIFY(HollinThemes::styleSheet(light, 1.5).contains(u"min-height: 60px"));
        HollinThemes::apply(light);
        // init() has set the zoom to 1.0, so the applied sheet must be the one built for 1.0.
        QCOMPARE(qApp->styleSheet(), HollinThemes::styleSheet(light, 1.0));
    }

    void textRolesFollowEveryChangeOfLook()
    {
        // Each way a text used to get its colour, in one page; after any switch each one reads in the
        // look now showing.
        Page page;
        auto* byRole = new QLabel(QStringLiteral("Version 1.0.8  •  Build 11"), &page.widget);
        // Set once, before the loops: a colour given by role must follow later switches unaided,
        // whereas a computed one is set again by its owner.
        setTextRole(byRole, ColourRole::onSurfaceVariant);
        auto* computed = new QLabel(QStringLiteral("1234"), &page.widget);
        page.layout->addWidget(byRole);
        page.layout->addWidget(computed);
        page.show();
        for (HollinThemeMode first : kModes) {
            // 16 ordered pairs, a look followed by itself included, so a colour left over from the
            // first look is found whichever look comes next.
            for (HollinThemeMode second : kModes) {
                HollinThemes::apply(HollinThemes::forMode(first));
                setTextColour(computed, role(ColourRole::primary));
                HollinThemes::apply(HollinThemes::forMode(second));
                // The caller sets its own colour again, as it must, when the look changes …
                setTextColour(computed, role(ColourRole::primary));
                // Delivers what the switch has queued. The sheet set next differs by a space,
                // which changes no rule, so it is the restyling alone that could lose the colour.
                QCoreApplication::processEvents();
                // … and a later restyle keeps it.
                qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral(" "));
                QCOMPARE(
                    byRole->palette().color(byRole->foregroundRole()), role(ColourRole::onSurfaceVariant));
                QCOMPARE(computed->palette().color(computed->foregroundRole()), role(ColourRole::primary));
                QVERIFY(byRole->styleSheet().isEmpty());
                QVERIFY(computed->styleSheet().isEmpty());
            }
        }
    }

    void zoomScalesSizesFontsAndPaddings_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("held");
        QTest::newRow("50 %") << 0.5 << 0.5;
        QTest::newRow("100 %") << 1.0 << 1.0;
        QTest::newRow("150 %") << 1.5 << 1.5;
        // The zoom is held between 0.5 and 2.0: 0.2 becomes 0.5 and 3.0 becomes 2.0. NaN compares
        // false with both limits, so clamping alone could let it through; it has to fall back to
        // 1.0.
        QTest::newRow("below the least") << 0.2 << 0.5;
        QTest::newRow("above the most") << 3.0 << 2.0;
        QTest::newRow("not a number") << std::nan("") << 1.0;
    }

    void zoomScalesSizesFontsAndPaddings()
    {
        QFETCH(double, zoom);
        QFETCH(double, held);
        Page page;
        auto* title = new QLabel(QStringLiteral("Using Corvalis"), &page.widget);
        // Type, margins and spacing are given in unzoomed units before the zoom changes, so the
        // kit has to remember and recompute them.
        setType(title, TypeRole::titleLarge);
        auto* button = new HollinButton(QStringLiteral("Save"));
        auto* row = new QHBoxLayout;
        setMargins(row, 24);
        setSpacing(row, 8);
        row->addWidget(button);
        page.layout->addWidget(title);
        page.layout->addLayout(row);
        page.show();

        HollinThemes::setZoom(zoom);
        QCOMPARE(HollinThemes::zoom(), held);
        QCoreApplication::processEvents();
        // At 150 % the 40 high button becomes 60, the 22 title 33, the margin of 24 becomes 36,
        // the gap of 8 becomes 12 and the application font of 14 becomes 21.
        QCOMPARE(dp(40), int(std::lround(40 * held)));
        QCOMPARE(button->sizeHint().height(), int(std::lround(40 * held)));
        QCOMPARE(QFontInfo(title->font()).pixelSize(), int(std::lround(22 * held)));
        QCOMPARE(row->contentsMargins().left(), int(std::lround(24 * held)));
        QCOMPARE(row->spacing(), int(std::lround(8 * held)));
        QCOMPARE(QFontInfo(QApplication::font()).pixelSize(), int(std::lround(14 * held)));
        // Laid out again: nothing overlaps and the button is as tall as asked.
        page.widget.resize(page.widget.sizeHint().expandedTo(QSize(480, 320)));
        QCoreApplication::processEvents();
        QCOMPARE(button->height(), int(std::lround(40 * held)));
        QVERIFY(!title->geometry().intersects(button->geometry()));
    }

    void buttonsWearTheirRoles_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<int>("container"); // -1: none
        QTest::addColumn<int>("content");
        using V = HollinButton::Variant;
        QTest::newRow("filled") << int(V::filled) << false << int(ColourRole::primary)
                                << int(ColourRole::onPrimary);
        QTest::newRow("tonal") << int(V::tonal) << false << int(ColourRole::secondaryContainer)
                               << int(ColourRole::onSecondaryContainer);
        QTest::newRow("outlined") << int(V::outlined) << false << -1 << int(ColourRole::primary);
        QTest::newRow("text") << int(V::text) << false << -1 << int(ColourRole::primary);
        // Destructive swaps primary for error: the filled button takes it as its container with
        // the matching text role, the text button as its label colour.
        QTest::newRow("destructive filled")
            << int(V::filled) << true << int(ColourRole::error) << int(ColourRole::onError);
        QTest::newRow("destructive text") << int(V::text) << true << -1 << int(ColourRole::error);
    }

    void buttonsWearTheirRoles()
    {
        QFETCH(int, variant);
        QFETCH(bool, destructive);
        QFETCH(int, container);
        QFETCH(int, content);
        for (HollinThemeMode mode : kModes) {
            HollinThemes::apply(HollinThemes::forMode(mode));
            Page page;
            auto* button
                = new HollinButton(QStringLiteral("Enable & continue"), HollinButton::Variant(variant));
            button->setDestructive(destructive);
            page.layout->addWidget(button, 0, Qt::AlignCenter);
            page.show();
            QTest::mouseMove(&page.widget, QPoint(1, 1)); // no hover layer over the colours
            QCoreApplication::processEvents();
            QCOMPARE(button->height(), 40);
            QCOMPARE(button->contentColour(), role(ColourRole(content)));
            const QImage image = picture(button);
            const QColor behind
                = container < 0 ? HollinThemes::current().pageBackground : role(ColourRole(container));
            if (container >= 0) {
                // A pill (or the look's own corners): the corner shows the page, the middle the container.
                QVERIFY(near(image.pixel(button->width() / 2, 3), behind));
                // The tolerance is 12 because smoothing may leave a trace of the button's colour
                // in the corner pixel.
                QVERIFY(near(image.pixel(0, 0), HollinThemes::current().pageBackground, 12));
            }
            // The label reads as an ampersand, and stands out from what is behind it.
            QCOMPARE(button->shownLabel(), QStringLiteral("Enable & continue"));
            // An upper bound: the text as if both ampersands of an escaped label were drawn, plus
            // 24 of padding at either end and 8 to spare, 56 in all.
            QVERIFY(button->sizeHint().width()
                < QFontMetrics(button->font()).horizontalAdvance(QStringLiteral("Enable && continue"))
                    + 2 * 24 + 8);
            // The area leaves out 10 at the sides and 8 above and below, so an outline cannot be
            // taken for a readable label.
            QVERIFY2(strongestContrast(image, button->rect().adjusted(10, 8, -10, -8), behind) >= 4.5,
                qPrintable(modeName(mode)));
        }
    }

    void disabledAndBusyButtons()
    {
        Page page;
        auto* button = new HollinButton(QStringLiteral("Sign in with Google"));
        button->setIconName(QStringLiteral("login"));
        page.layout->addWidget(button, 0, Qt::AlignCenter);
        page.show();
        const int withIcon = button->sizeHint().width();
        button->setIconName(QString());
        // Without the icon its 18 and the gap of 8 go, while the padding grows from 16 to 24 at
        // both ends: 26 less and 16 more make the button 10 narrower.
        QCOMPARE(button->sizeHint().width(), withIcon - 18 - 8 + (24 - 16) * 2);
        button->setEnabled(false);
        QColor disabled = role(ColourRole::onSurface);
        // Disabled content is onSurface at 38 % opacity rather than a role of its own.
        disabled.setAlphaF(0.38);
        QCOMPARE(button->contentColour(), disabled);
        QSignalSpy clicks(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 0);

        // A leading widget takes the icon's place.
        auto* ring = new QWidget;
        // The button adopts the widget and sizes it to the icon's 18 by 18; the caller gives up
        // ownership.
        button->setLeadingWidget(ring);
        QCOMPARE(ring->parentWidget(), button);
        QCOMPARE(ring->size(), QSize(18, 18));
        // Becomes null when the widget is deleted. It does so here without the event loop running,
        // so taking the leading widget away deletes it at once, and a plain pointer to it must not
        // be used afterwards.
        QPointer<QWidget> gone(ring);
        button->setLeadingWidget(nullptr);
        QVERIFY(gone.isNull());
    }

    void iconButtonIsRoundAndNamed()
    {
        Page page;
        // The one text serves both as accessible name and as tooltip, since the button itself
        // shows an icon.
        auto* help = new HollinIconButton(QStringLiteral("help"), QStringLiteral("Help"));
        page.layout->addWidget(help, 0, Qt::AlignCenter);
        page.show();
        QCOMPARE(help->size(), QSize(40, 40));
        QCOMPARE(help->accessibleName(), QStringLiteral("Help"));
        QCOMPARE(help->toolTip(), QStringLiteral("Help"));
        QSignalSpy clicks(help, &QAbstractButton::clicked);
        QTest::mouseClick(help, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        const QImage image = picture(help);
        // The 24 by 24 square centred in the button of 40, with 8 around it, is where the icon is
        // looked for.
        QVERIFY(strongestContrast(image, QRect(8, 8, 24, 24), HollinThemes::current().pageBackground) >= 3.0);
    }

    void snackbarIsAReadableInsetCard_data()
    {
        QTest::addColumn<int>("mode");
        for (HollinThemeMode mode : kModes)
            QTest::newRow(qPrintable(modeName(mode))) << int(mode);
    }

    void snackbarIsAReadableInsetCard()
    {
        QFETCH(int, mode);
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode(mode)));
        Page page;
        auto* bar = new HollinSnackbar(&page.widget);
        bar->setText(QStringLiteral("Could not post: The live chat has ended."));
        bar->setAction(QStringLiteral("Retry"));
        bar->setClosable(true);
        page.show();
        // An inset of 16 at both sides: 16 + 448 + 16 is the page's 480. The height depends on the
        // width, so it is asked for the same 448.
        bar->setGeometry(16, 100, 448, bar->heightForWidth(448));
        bar->show();
        QCoreApplication::processEvents();
        QVERIFY(bar->height() >= 48);
        const QImage image = picture(&page.widget);
        const QColor card = role(ColourRole::inverseSurface);
        // 6 in from the left at half height there is card but no text yet.
        QVERIFY(near(image.pixel(bar->x() + 6, bar->y() + bar->height() / 2), card));
        // Rounded: the very corner is the page.
        QVERIFY(!near(image.pixel(bar->x(), bar->y()), card, 2));
        // The label's geometry counts from the bar, the picture from the page, so the bar's
        // position is added.
        const QRect text = bar->textLabel()->geometry().translated(bar->pos());
        QVERIFY2(strongestContrast(image, text, card) >= 4.5, "the notice's text must read on its card");
        QCOMPARE(bar->actionButton()->contentColour(), role(ColourRole::inversePrimary));
        QSignalSpy acted(bar, &HollinSnackbar::actionTriggered);
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        QCOMPARE(acted.size(), 1);
        // Two lines at most fit in a narrow window without cutting the text.
        bar->setText(
            QStringLiteral("This stream has ended. Save its chat to reopen it later from the idle page?"));
        // The height has to be asked again, since both text and width have changed: at 300 instead
        // of 448 the text wraps sooner.
        const int narrow = bar->heightForWidth(300);
        bar->resize(300, narrow);
        // The label needs no more height at its width than it has; the 1 allows for rounding.
        QVERIFY(
            bar->textLabel()->heightForWidth(bar->textLabel()->width()) <= bar->textLabel()->height() + 1);
    }

    void switchTogglesAndGrowsItsHandle()
    {
        Page page;
        auto* toggle = new HollinSwitch(QStringLiteral("Auto-post"));
        page.layout->addWidget(toggle, 0, Qt::AlignCenter);
        page.show();
        QCOMPARE(toggle->size(), QSize(52, 32));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Auto-post"));
        // The handle is 16 across when off and 24 when on, so the state shows by size as well as
        // by colour.
        QCOMPARE(toggle->handleDiameter(), 16);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->handleDiameter(), 24);
        const QImage image = picture(toggle);
        // Half of the height of 32 and near the left end: with the switch on, the track shows here
        // and not the handle.
        QVERIFY(near(image.pixel(10, 16), role(ColourRole::primary)));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
    }

    void textFieldIsOutlinedAndFiftySixHigh()
    {
        Page page;
        auto* field = new HollinTextField(QStringLiteral("Watch list name"));
        auto* other = new HollinTextField(QStringLiteral("Other"));
        page.layout->addWidget(field);
        page.layout->addWidget(other);
        page.show();
        QCOMPARE(field->height(), 56);
        QCOMPARE(field->placeholderText(), QStringLiteral("Watch list name"));
        // The other field takes the focus first, because the outline in the plain role shows on a
        // field without focus.
        other->setFocus();
        QCoreApplication::processEvents();
        const QColor outline = role(ColourRole::outline);
        QVERIFY(near(picture(field).pixel(field->width() / 2, 0), outline, 8));
        field->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(field->height(), 56); // a thicker outline does not move the text
        // The second row of pixels is read, not the first: finding the primary colour there shows
        // that the focused outline is at least two pixels thick.
        QVERIFY(near(picture(field).pixel(field->width() / 2, 1), role(ColourRole::primary), 8));
        other->setError(true);
        QVERIFY(near(picture(other).pixel(other->width() / 2, 0), role(ColourRole::error), 8));
        QTest::keyClicks(field, QStringLiteral("Mods"));
        QCOMPARE(field->text(), QStringLiteral("Mods"));
    }

    void chipSelectsOnTheSecondaryContainer()
    {
        Page page;
        auto* chip = new HollinChip(QStringLiteral("questions"));
        chip->setCheckable(true);
        page.layout->addWidget(chip, 0, Qt::AlignCenter);
        page.show();
        QCOMPARE(chip->height(), 32);
        const int off = chip->sizeHint().width();
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(chip->isChecked());
        QCOMPARE(chip->sizeHint().width(), off + 18); // the check mark comes in
        // Takes the pointer off the chip it has just clicked, so that no hover tint lies over the
        // container colour.
        QTest::mouseMove(&page.widget, QPoint(1, 1));
        QCoreApplication::processEvents();
        QVERIFY(near(picture(chip).pixel(chip->width() - 6, chip->height() / 2),
            role(ColourRole::secondaryContainer)));
    }

    // A menu is a window of its own: it must paint its own container and text in every look, never leave
    // the text over whatever lay below it.
    void menusAreMaterialMenusInEveryLook_data()
    {
        QTest::addColumn<int>("mode");
        for (HollinThemeMode mode : kModes)
            QTest::newRow(qPrintable(modeName(mode))) << int(mode);
    }

    void menusAreMaterialMenusInEveryLook()
    {
        QFETCH(int, mode);
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode(mode)));
        QMenu menu;
        menu.addAction(QStringLiteral("Copy"));
        menu.addSeparator();
        QAction* off = menu.addAction(QStringLiteral("Moderate Ann…"));
        off->setEnabled(false);
        // The menu is never shown in this test, so the style is asked for by hand before the size
        // is taken from it.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        // Painted over a colour no look has, so a menu that paints no container shows it.
        QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xFF, 0x00, 0xFF));
        menu.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor container = role(ColourRole::surfaceContainer);
        const QRect first = menu.actionGeometry(menu.actions().constFirst());
        QVERIFY(near(image.pixel(first.right() - 4, first.center().y()), container));
        QCOMPARE(first.height(), 48);
        QVERIFY(strongestContrast(image, first, container) >= 4.5);
        // The disabled item is dimmed, yet still painted on the container.
        const QRect dimmed = menu.actionGeometry(off);
        QVERIFY(near(image.pixel(dimmed.right() - 4, dimmed.center().y()), container));
        QVERIFY(strongestContrast(image, dimmed, container) < 4.5);
        // The two limits keep a disabled item weaker than the 4.5 of an enabled one, but still
        // visible above 1.5.
        QVERIFY(strongestContrast(image, dimmed, container) > 1.5);
    }

    // An icon button that opens a menu shows its icon alone: no arrow of the style under it.
    void aMenuButtonShowsNoIndicator()
    {
        Page page;
        // Twins in text, size and raising; they differ in the menu alone, so equal pictures mean
        // that nothing was drawn for it.
        auto* plain = new QToolButton;
        auto* withMenu = new QToolButton;
        QMenu menu;
        menu.addAction(QStringLiteral("Edit column & cells"));
        for (QToolButton* button : { plain, withMenu }) {
            button->setText(QStringLiteral("⋮"));
            button->setAutoRaise(true);
            button->setFixedSize(40, 40);
            page.layout->addWidget(button);
        }
        withMenu->setPopupMode(QToolButton::InstantPopup);
        withMenu->setMenu(&menu);
        page.show();
        QCOMPARE(picture(withMenu), picture(plain));
    }

    void dropdownIsAnOutlinedFieldWithAMenu()
    {
        Page page;
        auto* dropdown = new HollinDropdown;
        // The data of an item is its label's length, 12 and 21 here, so it cannot be confused with
        // the index 0 or 1 when read back below.
        for (const char* label : { "Newest first", "Most liked (comments)" })
            dropdown->addItem(QString::fromUtf8(label), QString::fromUtf8(label).length());
        page.layout->addWidget(dropdown);
        page.show();
        // Showing the page may have given the picker the focus, which would paint the outline in
        // primary.
        dropdown->clearFocus();
        QCOMPARE(dropdown->height(), 56);
        QCOMPARE(dropdown->currentText(), QStringLiteral("Newest first"));
        QVERIFY(near(picture(dropdown).pixel(dropdown->width() / 2, 0), role(ColourRole::outline), 8));
        dropdown->setFocus();
        QVERIFY(near(picture(dropdown).pixel(dropdown->width() / 2, 1), role(ColourRole::primary), 8));
        // The area starts 16 in from the edges of the 56 high field, so it holds the start of the
        // text and none of the outline.
        QVERIFY(strongestContrast(picture(dropdown), QRect(16, 16, 80, 24), role(ColourRole::page)) >= 4.5);

        QSignalSpy activated(dropdown, &HollinDropdown::activated);
        QTest::mouseClick(dropdown, Qt::LeftButton);
        QMenu* menu = dropdown->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->width() >= dropdown->width());
        QVERIFY(menu->actions().at(0)->isChecked());
        menu->actions().at(1)->trigger();
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 1);
        QCOMPARE(dropdown->currentText(), QStringLiteral("Most liked (comments)"));
        QCOMPARE(dropdown->currentData(), QVariant(int(QStringLiteral("Most liked (comments)").length())));
        menu->close();
        // The menu is let go after it closes, perhaps not until events have run, hence the
        // retrying check.
        QTRY_VERIFY(!dropdown->openMenu());

        // The keyboard steps while focused.
        dropdown->setFocus();
        // Up goes from index 1 to 0 and counts as a choice by the user: activated comes a second
        // time.
        QTest::keyClick(dropdown, Qt::Key_Up);
        QCOMPARE(dropdown->currentIndex(), 0);
        QCOMPARE(activated.count(), 2);
    }

    // The wheel changes a picker only while it has the focus; otherwise the panel it sits in scrolls.
    void theWheelScrollsPastAnUnfocusedDropdown()
    {
        QScrollArea area;
        auto* panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        auto* dropdown = new HollinDropdown;
        dropdown->addItem(QStringLiteral("All"));
        dropdown->addItem(QStringLiteral("Questions"));
        dropdown->addItem(QStringLiteral("Owner"));
        column->addWidget(dropdown);
        // Makes the panel far taller than the 300 high area, so there is something to scroll.
        column->addSpacing(1200);
        area.setWidget(panel);
        area.setWidgetResizable(true);
        area.resize(320, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // As the platform delivers a turn of the wheel to the widget under the pointer; an event the widget
        // leaves unaccepted goes on to its parents, up to the panel, which scrolls.
        const auto wheel = [&](int delta) {
            const QPointF at = dropdown->rect().center();
            // One notch of a common wheel is 120; negative turns towards the user and moves to the
            // next item, positive back.
            QWheelEvent event(at, dropdown->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::sendEvent(dropdown, &event);
            return event.isAccepted();
        };
        area.setFocus();
        QVERIFY(!dropdown->hasFocus());
        QVERIFY(!wheel(-120));
        QCOMPARE(dropdown->currentIndex(), 0);

        dropdown->setFocus();
        QVERIFY(wheel(-120));
        QCOMPARE(dropdown->currentIndex(), 1);
        QVERIFY(wheel(120));
        QCOMPARE(dropdown->currentIndex(), 0);
    }

    void listRowGrowsWithItsWrappedText_data()
    {
        QTest::addColumn<int>("width");
        // At 900 the supporting text has far more room than at 260, where it must wrap over
        // several lines and the row has to grow with it.
        QTest::newRow("wide") << 900;
        QTest::newRow("narrow") << 260;
    }

    void listRowGrowsWithItsWrappedText()
    {
        QFETCH(int, width);
        Page page;
        auto* first = new HollinListRow(QStringLiteral("Posting & moderation"),
            QStringLiteral(
                "Off — turn on to post, reply, like, subscribe and moderate from the app. Your Google "
                "account must allow it the first time."));
        first->setLeadingIcon(QStringLiteral("edit"));
        first->setChevron(true);
        auto* second = new HollinListRow(QStringLiteral("Auto-like streams"));
        page.layout->setSpacing(0);
        page.layout->addWidget(first);
        page.layout->addWidget(second);
        // Takes up the height left over; otherwise the rows could share the 600 and be taller than
        // they ask for.
        page.layout->addStretch(1);
        page.widget.resize(width, 600);
        page.show();
        QCoreApplication::processEvents();
        // 72 is the least for a row with supporting text, and it may be more when the text wraps;
        // a headline alone gives exactly 56.
        QVERIFY(first->height() >= 72);
        QCOMPARE(second->height(), 56);
        QLabel* headline = first->headlineLabel();
        QLabel* supporting = first->supportingLabel();
        // Every line of both texts shows, one under the other, inside the row.
        QVERIFY(supporting->heightForWidth(supporting->width()) <= supporting->height() + 1);
        QVERIFY(headline->geometry().bottom() < supporting->geometry().top());
        QVERIFY(first->rect().contains(supporting->geometry()));
        QVERIFY(second->geometry().top() > first->geometry().bottom());
        QSignalSpy clicks(first, &QAbstractButton::clicked);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
    }

    void emptyStateOffersItsAction()
    {
        Page page;
        auto* empty
            = new HollinEmptyState(QStringLiteral("bookmark_border"), QStringLiteral("No saved chats yet."));
        page.layout->addWidget(empty);
        QPushButton* action = empty->setAction(QStringLiteral("Import a replay"));
        page.show();
        QCOMPARE(empty->icon()->iconName(), QStringLiteral("bookmark_border"));
        QVERIFY(empty->icon()->height() == 48);
        QCOMPARE(empty->textLabel()->text(), QStringLiteral("No saved chats yet."));
        QVERIFY(action->isVisible());
        QVERIFY(action->geometry().top() > empty->textLabel()->geometry().bottom());
        QSignalSpy clicks(action, &QPushButton::clicked);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        // An empty text takes the action away: the call returns null and actionButton() is null
        // too, so a caller must be ready for both.
        QCOMPARE(empty->setAction(QString()), nullptr);
        QVERIFY(!empty->actionButton());
    }

    void oneThinScrollbarEverywhere()
    {
        Page page;
        auto* text = new QTextEdit;
        // 200 lines are far more than the page's height of 320 can hold, so the bar has to appear.
        text->setPlainText(QString(QStringLiteral("line\n")).repeated(200));
        page.layout->addWidget(text);
        page.show();
        QScrollBar* bar = text->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->width(), 8);
        auto* divider = new HollinDivider;
        page.layout->addWidget(divider);
        // The divider is added to a page already on screen and is not laid out until events have
        // run.
        QCoreApplication::processEvents();
        QCOMPARE(divider->height(), 1);
        QVERIFY(near(picture(divider).pixel(divider->width() / 2, 0), role(ColourRole::outlineVariant)));
    }
};

QTEST_MAIN(TstHollinKit)
#include "tst_hollin_kit.moc"
