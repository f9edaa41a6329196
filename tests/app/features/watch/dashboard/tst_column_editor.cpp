// The column editor: its rules, its ids and the dialog driven by clicks.
#include "app/features/watch/dashboard/column_editor.h"
#include "dashboard_test_support.h"

#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include <QCheckBox>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <functional>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The order matters: the rows that switch to the watch list lens without a stored list expect the
// first entry, "regulars", and the second is there so that a kept id can be told from the
// fallback.
QList<NamedWatchList> twoLists()
{
    NamedWatchList a;
    a.id = QStringLiteral("regulars");
    a.name = QStringLiteral("Regulars");
    NamedWatchList b;
    b.id = QStringLiteral("friends");
    b.name = QStringLiteral("Friends");
    return { a, b };
}

// The title is one that no rule produces, so a result that still reads "Old title" shows that the
// title was left alone, as the keyword row expects, and any other text shows that it was derived
// or typed.
CellConfig base(ChatLens lens = ChatLens::all)
{
    CellConfig c;
    c.id = QStringLiteral("x_c0");
    c.title = QStringLiteral("Old title");
    c.lens = lens;
    return c;
}

// Keeps the order of the cells, so comparing two such lists checks the places of the cells as well
// as their ids.
QStringList cellIds(const ColumnConfig& column)
{
    QStringList ids;
    for (const CellConfig& c : column.cells)
        ids.append(c.id);
    return ids;
}

// Takes the cell ids as given, with no rule about their form, so that a test can store gaps, a
// mixed order or ids the editor would not make itself. An empty list gives a column without cells.
ColumnConfig columnWith(const QString& id, const QStringList& cellIds)
{
    ColumnConfig column { id, 300, {} };
    for (const QString& cellId : cellIds) {
        CellConfig c;
        c.id = cellId;
        c.title = QStringLiteral("All");
        column.cells.append(c);
    }
    return column;
}

} // namespace

class TstColumnEditor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and after each of its data rows. Objects released
    // with deleteLater() are destroyed here, because asking for DeferredDelete events by type
    // delivers them without a running event loop, so no dialog lingers into the next row.
    void cleanup()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The index is cast to the enum, so this fixes the numeric values as well as the texts:
    // ChatLens(5) has to be "Watch list". The rows below that say "lens:5" or "lens:2" and the
    // five key presses in dialogByClicks() rest on the same order.
    void lensLabels()
    {
        const QStringList labels { "All", "Questions", "Owner", "Mods", "Owner & mods", "Watch list",
            "Paid & members" };
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(CellFormRules::lensLabel(ChatLens(i)), labels[i]);
    }

    // Each row applies one control to "before". The two text columns are what the title and
    // keyword fields read at that moment, which can differ from what the config stores. Several
    // rows continue from the result of an earlier one, so changing one expected config changes the
    // rows built from it.
    void emitRules_data()
    {
        QTest::addColumn<CellConfig>("before");
        QTest::addColumn<QString>("control"); // title, lens:<n>, lens:none, keyword
        QTest::addColumn<QString>("titleText");
        QTest::addColumn<QString>("keywordText");
        QTest::addColumn<CellConfig>("after");

        // The title text is two spaces, which trim to nothing, so the title is derived. The
        // keyword goes before the lens label: " giveaway " is trimmed and quoted, and "Questions"
        // is not used although the lens is set.
        CellConfig questions = base(ChatLens::questions);
        questions.keyword = QStringLiteral("giveaway");
        CellConfig quoted = questions;
        quoted.title = QStringLiteral("\"giveaway\"");
        QTest::newRow("cleared title with a keyword: the keyword in quotes") << questions << "title"
                                                                             << "  "
                                                                             << " giveaway " << quoted;
        // keywordTyped() is given neither the title text nor the lists, so it changes the keyword
        // alone. The blank text becomes an unset keyword, while the title goes on quoting the word
        // that is no longer there.
        CellConfig noKeyword = quoted;
        noKeyword.keyword.reset();
        QTest::newRow("clearing the keyword keeps that title") << quoted << "keyword"
                                                               << ""
                                                               << "  " << noKeyword;
        // With the title and keyword fields both empty, the lens label is what remains for a
        // derived title, and the stale quoted keyword disappears.
        CellConfig plain = noKeyword;
        plain.title = QStringLiteral("Questions");
        QTest::newRow("the next title edit falls back to the lens") << noKeyword << "title"
                                                                    << ""
                                                                    << "" << plain;
        CellConfig typed = base();
        typed.title = QStringLiteral("Mine");
        QTest::newRow("typed title is trimmed") << base() << "title"
                                                << "  Mine "
                                                << "" << typed;

        // "base()" has no list id, so the first of the two lists is taken. The title comes from
        // the field's text "Mine" and not from the stored "Old title".
        CellConfig toList = base();
        toList.lens = ChatLens::watchList;
        toList.watchListId = QStringLiteral("regulars");
        toList.title = QStringLiteral("Mine");
        QTest::newRow("watch list: the first list, the typed title kept") << base() << "lens:5"
                                                                          << "Mine"
                                                                          << "" << toList;
        // When the cell had no list id before, an empty title becomes the lens label, even though
        // the same call fills in "regulars".
        CellConfig toListUntitled = toList;
        toListUntitled.title = QStringLiteral("Watch list");
        QTest::newRow("watch list with no title: \"Watch list\", not the list's name")
            << base() << "lens:5"
            << ""
            << "" << toListUntitled;
        // The same config and the same empty fields as the result above, but through titleTyped():
        // the list id is stored by now, so the title becomes the name of that list.
        CellConfig named = toListUntitled;
        named.title = QStringLiteral("Regulars");
        QTest::newRow("then an empty title names the list") << toListUntitled << "title"
                                                            << ""
                                                            << "" << named;
        // The cell holds a list id while its lens is still "all". Choosing the watch list lens
        // keeps "friends" instead of falling back to the first list, and since the id was there
        // beforehand, the empty title becomes "Friends" rather than "Watch list".
        CellConfig friends = base();
        friends.watchListId = QStringLiteral("friends");
        CellConfig friendsList = friends;
        friendsList.lens = ChatLens::watchList;
        friendsList.title = QStringLiteral("Friends");
        QTest::newRow("a cell's own list is kept and names it") << friends << "lens:5"
                                                                << ""
                                                                << "" << friendsList;

        // Lens 2 is the owner lens, which has no use for a list, so the id is reset. The keyword
        // text " x " is used for the title only: the expected config still has no keyword, since
        // storing one is the work of keywordTyped().
        CellConfig backToOwner = toList;
        backToOwner.lens = ChatLens::owner;
        backToOwner.watchListId.reset();
        backToOwner.title = QStringLiteral("\"x\"");
        QTest::newRow("another lens clears the list; keyword title") << toList << "lens:2"
                                                                     << ""
                                                                     << " x " << backToOwner;
        // The stored keyword "giveaway" stays in the config, but the keyword field reads empty, so
        // the title falls to the lens label "All". The derived title follows the field's text and
        // not the stored keyword.
        CellConfig none = questions;
        none.lens = ChatLens::all;
        none.title = QStringLiteral("All");
        QTest::newRow("no lens counts as all") << questions << "lens:none"
                                               << ""
                                               << "" << none;
        CellConfig keyword = base();
        keyword.keyword = QStringLiteral("giveaway");
        QTest::newRow("keyword trimmed, title unchanged") << base() << "keyword"
                                                          << ""
                                                          << " giveaway " << keyword;
    }

    // The control's name picks the function under test, and each of them returns a new config made
    // from "before" without any widget being involved.
    void emitRules()
    {
        QFETCH(CellConfig, before);
        QFETCH(QString, control);
        QFETCH(QString, titleText);
        QFETCH(QString, keywordText);
        QFETCH(CellConfig, after);
        const QList<NamedWatchList> lists = twoLists();
        CellConfig made;
        // "lens:none" has to be matched before the numeric branch. There toInt() would turn "none"
        // into 0, which is ChatLens::all, and the row would pass without ever giving lensChosen()
        // an empty choice. mid(5) skips the five characters of "lens:".
        if (control == QLatin1String("title"))
            made = CellFormRules::titleTyped(before, titleText, keywordText, lists);
        else if (control == QLatin1String("keyword"))
            made = CellFormRules::keywordTyped(before, keywordText);
        else if (control == QLatin1String("lens:none"))
            made = CellFormRules::lensChosen(before, std::nullopt, titleText, keywordText, lists);
        else
            made = CellFormRules::lensChosen(
                before, ChatLens(control.mid(5).toInt()), titleText, keywordText, lists);
        // Comparing the JSON text covers all fields that toJson() writes in one check, and a
        // failure prints both configs in readable form.
        QCOMPARE(made.toJson().dump(), after.toJson().dump());
    }

    // With no lists to choose from, the lens is still taken, the id stays unset and the title is
    // the lens label. Code that reads such a cell has to cope with a watch list lens that names no
    // list.
    void watchListLensWithoutLists()
    {
        const CellConfig made = CellFormRules::lensChosen(base(), ChatLens::watchList, "", "", {});
        QCOMPARE(made.lens, ChatLens::watchList);
        QVERIFY(!made.watchListId);
        QCOMPARE(made.title, QStringLiteral("Watch list"));
    }

    // A slider step stands for 0.1 + 0.05 × step, from step 0 to 18: a quarter is (0.25 − 0.1) /
    // 0.05 = 3, a half is 8 and full height is 18. The label shows the stored factor itself, so
    // values beyond the slider keep their own percentage.
    void heightControls_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("0.05: shown as 5, slider at 0.1, no chip") << 0.05 << "Height — 5%" << 0 << "";
        QTest::newRow("quarter") << 0.25 << "Height — 25%" << 3 << "Quarter";
        QTest::newRow("half") << 0.5 << "Height — 50%" << 8 << "Half";
        QTest::newRow("full") << 1.0 << "Height — 100%" << 18 << "Full";
        // These two rows stand on either side of the chip's tolerance. Both round to 50% and to
        // step 8, but 0.5009 is within 0.001 of a half and checks the chip, while 0.5011 is not
        // and leaves all three unchecked.
        QTest::newRow("within 0.001 of half") << 0.5009 << "Height — 50%" << 8 << "Half";
        QTest::newRow("just past 0.001 from half") << 0.5011 << "Height — 50%" << 8 << "";
        QTest::newRow("stored 3: slider at its end") << 3.0 << "Height — 300%" << 18 << "";
    }

    // Opening the editor on a stored factor must show it as it is, in the label, the slider and
    // the chips. An empty "chosen" matches no chip name, so the loop then expects all three to be
    // unchecked.
    void heightControls()
    {
        QFETCH(double, factor);
        QFETCH(QString, label);
        QFETCH(int, step);
        QFETCH(QString, chosen);
        Session s;
        CellConfig c = base();
        c.heightFactor = factor;
        CellEditor editor(*s.store, c, false, {}, {});
        QCOMPARE(editor.heightLabel()->text(), label);
        QCOMPARE(editor.heightSlider()->value(), step);
        // The editor is given its full height and shown before the chips are grabbed, so that the
        // layout has given them their real sizes.
        editor.resize(420, editor.sizeHint().height());
        editor.show();
        const QColor selected = hollin::role(hollin::ColourRole::secondaryContainer);
        for (const QString chip : { "Full", "Half", "Quarter" }) {
            ChoiceChip* shown = editor.heightChip(chip);
            QCOMPARE(shown->isChecked(), chip == chosen);
            // The chosen chip is seen to be chosen: filled with the selected container, a tick before its
            // label; the others are outlined on the page.
            const QImage picture = shown->grab().toImage();
            // The sample is taken 6 px from the right edge at half height, a spot beside the label
            // and away from the tick, so that it gives the fill colour and not the colour of a
            // glyph.
            const QColor middle = picture.pixelColor(picture.width() - 6, picture.height() / 2);
            QCOMPARE(middle == selected, chip == chosen);
        }
    }

    // Walks the slider over its whole range and checks the factors it reports. The factors are
    // compared with QCOMPARE, which is fuzzy for doubles, so 0.1 + 0.05 × 17 need not be exactly
    // 0.95.
    void heightSliderSteps()
    {
        Session s;
        QList<double> emitted;
        CellEditor editor(*s.store, base(), false, [&](CellConfig c) { emitted.append(c.heightFactor); }, {});
        // A slider signals only a change of value. The editor opens at step 18, so going to 0 is a
        // change and all 19 steps report; had it opened at 0, the first would have been silent and
        // the count 18.
        for (int step = 0; step <= 18; ++step)
            editor.heightSlider()->setValue(step);
        // From 1.0 down to 0.1, then up again in steps of 0.05.
        QCOMPARE(emitted.size(), 19);
        QCOMPARE(emitted.first(), 0.1);
        QCOMPARE(emitted[1], 0.15);
        QCOMPARE(emitted[8], 0.5);
        QCOMPARE(emitted[17], 0.95);
        QCOMPARE(emitted.last(), 1.0);
        // Moving the slider also updates the chips: step 8 is 0.1 + 0.05 × 8 = 0.5, so "Half"
        // becomes checked without a click on it.
        editor.heightSlider()->setValue(8);
        QVERIFY(editor.heightChip(QStringLiteral("Half"))->isChecked());
    }

    // A slider step stands for 200 + 20 × step px, so its 19 positions run from 200 to 560. Widths
    // outside that range keep their true label while the slider stops at its end, and a width
    // between two steps, such as 300.6, shows the nearest one.
    void widthControl_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("sliderWidth");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("stored 600: slider at 560") << 600.0 << "Width — 600 px" << 560 << "";
        // A chip matches within less than a pixel: 300.4 still counts as "Normal" and 300.6 does
        // not, although the slider stands at 300 for both. The labels round to 300 and 301.
        QTest::newRow("300.4 is Normal") << 300.4 << "Width — 300 px" << 300 << "Normal";
        QTest::newRow("300.6 is none") << 300.6 << "Width — 301 px" << 300 << "";
        QTest::newRow("narrow") << 240.0 << "Width — 240 px" << 240 << "Narrow";
        QTest::newRow("below the slider") << 150.0 << "Width — 150 px" << 200 << "";
    }

    // Checks the control on its own, without a dialog or a store; the callback collects each width
    // it reports.
    void widthControl()
    {
        QFETCH(double, width);
        QFETCH(QString, label);
        QFETCH(int, sliderWidth);
        QFETCH(QString, chosen);
        QList<double> reported;
        WidthControl control(width, [&](double w) { reported.append(w); });
        QCOMPARE(control.label()->text(), label);
        QCOMPARE(200 + 20 * control.slider()->value(), sliderWidth);
        for (const QString chip : { "Narrow", "Normal", "Wide" })
            QCOMPARE(control.chip(chip)->isChecked(), chip == chosen);
        // Showing a width reports nothing; moving the slider reports steps of 20.
        QVERIFY(reported.isEmpty());
        // In the 600 row the slider already stands at its maximum, so this first move need not
        // report anything. That is why only the last report is compared: step 1 is 200 + 20 × 1 =
        // 220.
        control.slider()->setValue(control.slider()->maximum());
        control.slider()->setValue(1);
        QCOMPARE(reported.last(), 220.0);
        QCOMPARE(control.slider()->maximum(), 18);
    }

    // A new column takes the first free id, and its cells take theirs from it: with "col" stored,
    // the column is "col-2" and its first cell "col-2_c0". Column and cell ids therefore have to
    // be settled in that order.
    void newColumnIds()
    {
        Session s;
        // waitFor() runs the store's coroutine to its end, so the id "col" is taken before the
        // dialog picks one for the new column.
        QCoro::waitFor(s.store->addColumn(columnWith(QStringLiteral("col"), { "col_c0" })));
        ColumnEditorDialog dashboard(*s.store, std::nullopt, false);
        QCOMPARE(dashboard.heading()->text(), QStringLiteral("New column"));
        QCOMPARE(dashboard.current().id, QStringLiteral("col-2"));
        QCOMPARE(dashboard.current().width, 300.0);
        QCOMPARE(cellIds(dashboard.current()), QStringList { "col-2_c0" });
        const CellConfig first = dashboard.current().cells[0];
        QCOMPARE(first.title, QStringLiteral("All"));
        QCOMPARE(first.heightFactor, 1.0);
        QCOMPARE(first.sort, CellSort::newest);
        dashboard.addCell();
        QCOMPARE(cellIds(dashboard.current()), (QStringList { "col-2_c0", "col-2_c1" }));
        // The first cell of a new column has the full height, and one added to it starts at half.
        QCOMPARE(dashboard.current().cells[1].heightFactor, 0.5);

        // Comment columns have their own ids.
        ColumnEditorDialog comments(*s.store, std::nullopt, true);
        QCOMPARE(comments.current().id, QStringLiteral("col"));
    }

    // Rows are a stored list of cell ids and a string of steps: "r1aa" removes the cell at index 1
    // and then adds two. The number of a new id has to go past those held during the visit,
    // removed ones included, and the order of the remaining cells does not change.
    void idsAfterRemovals_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("steps"); // a: add, r<n>: remove at n
        QTest::addColumn<QStringList>("result");
        // The stored ids do not end in "_c" and a number, so the count of cells gives the start:
        // two cells, hence "x_c2".
        QTest::newRow("two cells, whatever their ids")
            << QStringList { "x_t0", "x_t1" } << "a" << QStringList { "x_t0", "x_t1", "x_c2" };
        // Here the count alone would give "x_c2", which is taken. The highest number held is 2, so
        // the new cell is "x_c3", and the gap at 1 is not filled.
        QTest::newRow("an earlier edit removed the middle cell")
            << QStringList { "x_c0", "x_c2" } << "a" << QStringList { "x_c0", "x_c2", "x_c3" };
        QTest::newRow("ids never repeat within one visit")
            << QStringList { "x_c0", "x_c1", "x_c2" } << "r0a" << QStringList { "x_c1", "x_c2", "x_c3" };
        QTest::newRow("removal then additions step past every held id") << QStringList { "x_c3", "x_c0",
            "x_c2" } << "r1aa" << QStringList { "x_c3", "x_c2", "x_c4", "x_c5" };
        // A column has at least one cell, so removing the last one puts a new cell in its place.
        // It gets "x_c2" and not "x_c1" again, so it cannot be mistaken for the cell that was
        // removed.
        QTest::newRow("removing the last cell gives a fresh one")
            << QStringList { "x_c1" } << "r0" << QStringList { "x_c2" };
    }

    void idsAfterRemovals()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, steps);
        QFETCH(QStringList, result);
        Session s;
        ColumnEditorDialog dialog(*s.store, columnWith(QStringLiteral("x"), stored), false);
        QCOMPARE(dialog.heading()->text(), QStringLiteral("Edit column"));
        // An "r" takes the digit after it as well: ++i inside the call moves past it. The index is
        // therefore a single digit, and an "r" must not be the last character.
        for (int i = 0; i < steps.size(); ++i) {
            if (steps[i] == QLatin1Char('a'))
                dialog.addCell();
            else
                dialog.removeCell(steps[++i].digitValue());
        }
        QCOMPARE(cellIds(dialog.current()), result);
        // Every form is its own cell's.
        QCOMPARE(dialog.cellEditors().size(), result.size());
        // Comparing by index shows that removing a cell also took away the right form. Otherwise
        // the remaining forms would edit the cells of their neighbours.
        for (int i = 0; i < result.size(); ++i)
            QCOMPARE(dialog.cellEditors()[i]->cell().id, result[i]);
    }

    // Drives the dialog from opening to saving with mouse and keys, then compares the column that
    // the task returns. The edits are spread over two cells so that a form writing to the wrong
    // cell would show.
    void dialogByClicks()
    {
        Session s;
        QCoro::waitFor(s.store->createList(QStringLiteral("Regulars")));
        // The task ends when the dialog closes. It is kept unawaited while the test clicks,
        // because waiting for it here would block before anything could press Save.
        auto task = showColumnEditor(&s.window, std::nullopt, *s.store);
        QCoreApplication::processEvents();
        auto* dialog = s.window.findChild<ColumnEditorDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->width() <= 480 && dialog->height() <= 640);
        // The id is generated, so it is read from the dialog and the saved column and its cell ids
        // are compared with it later.
        const QString id = dialog->current().id;

        QTest::mouseClick(dialog->widthControl()->chip(QStringLiteral("Wide")), Qt::LeftButton);
        QCOMPARE(dialog->widthControl()->label()->text(), QStringLiteral("Width — 420 px"));
        QVERIFY(dialog->widthControl()->chip(QStringLiteral("Wide"))->isChecked());
        QVERIFY(!dialog->widthControl()->chip(QStringLiteral("Normal"))->isChecked());

        // One cell: no delete button. Two: both can go.
        QVERIFY(dialog->cellEditors()[0]->removeButton()->isHidden());
        QTest::mouseClick(dialog->addCellButton(), Qt::LeftButton);
        QCOMPARE(dialog->cellEditors().size(), 2);
        QVERIFY(!dialog->cellEditors()[0]->removeButton()->isHidden());

        CellEditor* second = dialog->cellEditors()[1];
        second->titleField()->setFocus();
        // Ctrl+A selects the title that the new cell came with, so the typing replaces it. The
        // spaces typed around "Giveaways" are trimmed in the saved title.
        QTest::keyClick(second->titleField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(second->titleField(), QStringLiteral("  Giveaways "));
        second->keywordField()->setFocus();
        QTest::keyClicks(second->keywordField(), QStringLiteral("giveaway"));
        // The lens box, by keyboard: All → Questions.
        second->lensBox()->setFocus();
        QTest::keyClick(second->lensBox(), Qt::Key_Down);
        QTest::mouseClick(second->spamSwitch(), Qt::LeftButton);
        QTest::mouseClick(second->heightChip(QStringLiteral("Quarter")), Qt::LeftButton);
        QCOMPARE(second->heightLabel()->text(), QStringLiteral("Height — 25%"));

        // Watch list on the first cell shows the list box.
        CellEditor* first = dialog->cellEditors()[0];
        QVERIFY(!first->listBox()->isVisibleTo(dialog));
        // Five steps down from "All", at index 0, reach index 5, "Watch list". The list box
        // appears only with that lens, and it starts on the first stored list, which is then saved
        // although nobody picked it.
        first->lensBox()->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(first->lensBox(), Qt::Key_Down);
        QCOMPARE(first->lensBox()->currentText(), QStringLiteral("Watch list"));
        QVERIFY(first->listBox()->isVisibleTo(dialog));
        QCOMPARE(first->listBox()->currentText(), s.store->watchLists().first().name);
        QCOMPARE(first->listBox()->count(), s.store->watchLists().size());

        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // The save click has already closed the dialog, so this wait collects the result. The task
        // is moved because waiting consumes it.
        const std::optional<ColumnConfig> saved = QCoro::waitFor(std::move(task));
        QVERIFY(saved);
        QCOMPARE(saved->id, id);
        QCOMPARE(saved->width, 420.0);
        QCOMPARE(saved->cells.size(), 2);
        const CellConfig& a = saved->cells[0];
        QCOMPARE(a.id, id + QStringLiteral("_c0"));
        QCOMPARE(a.lens, ChatLens::watchList);
        QCOMPARE(a.watchListId, s.store->watchLists().first().id);
        QCOMPARE(a.title, QStringLiteral("All")); // the title field still reads "All"
        const CellConfig& b = saved->cells[1];
        QCOMPARE(b.id, id + QStringLiteral("_c1"));
        QCOMPARE(b.title, QStringLiteral("Giveaways"));
        QCOMPARE(b.keyword, std::optional<QString>(QStringLiteral("giveaway")));
        QCOMPARE(b.lens, ChatLens::questions);
        QVERIFY(b.hideSpam);
        QCOMPARE(b.heightFactor, 0.25);
        // A closed dialog may be deleted later rather than at once, so one that still exists but
        // is hidden is accepted as well.
        QVERIFY(!s.window.findChild<ColumnEditorDialog*>()
            || !s.window.findChild<ColumnEditorDialog*>()->isVisible());
    }

    // Each added cell comes into sight, however many forms are above it.
    void aNewCellScrollsIntoView()
    {
        Session s;
        auto task = showColumnEditor(&s.window, std::nullopt, *s.store);
        QCoreApplication::processEvents();
        auto* dialog = s.window.findChild<ColumnEditorDialog*>();
        QVERIFY(dialog);
        QWidget* viewport = dialog->cellsArea()->viewport();
        // With each round one more form stands above the new one, so a scroll worked out from the
        // panel's height before the addition would fall short sooner or later.
        for (int added = 1; added <= 4; ++added) {
            // In sight as soon as it is added, before anything else of the panel has had its turn.
            QTest::mouseClick(dialog->addCellButton(), Qt::LeftButton);
            CellEditor* last = dialog->cellEditors().constLast();
            QCOMPARE(dialog->cellEditors().size(), added + 1);
            // In the viewport's coordinates a negative top means the form begins above the visible
            // part, and a bottom at or past the viewport's height means it is cut off below. A
            // form taller than the viewport can't fit, so for that case a top of exactly 0 is
            // enough.
            const QRect shown(last->mapTo(viewport, QPoint(0, 0)), last->size());
            QVERIFY2(shown.top() >= 0 && shown.top() < viewport->height()
                    && (shown.bottom() < viewport->height() || shown.top() == 0),
                qPrintable(QStringLiteral("form %1 at %2..%3 of %4")
                               .arg(added)
                               .arg(shown.top())
                               .arg(shown.bottom())
                               .arg(viewport->height())));
        }
        // Shows that the panel really had to scroll; if all five forms fitted, the checks above
        // would pass without any scrolling.
        QVERIFY(dialog->cellsArea()->verticalScrollBar()->value() > 0);
        // Closing the dialog and waiting for the task lets the coroutine finish while the session
        // it refers to still exists.
        dialog->cancel();
        QCoro::waitFor(std::move(task));
    }

    // The wheel over a picker that has not been chosen scrolls the panel of forms and leaves the picker's
    // value; once the picker has the focus, the wheel changes it.
    void theWheelScrollsThePanelPastUnfocusedPickers_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("lens") << "lens";
        QTest::newRow("sort") << "sort";
        QTest::newRow("height slider") << "height";
        QTest::newRow("width slider") << "width";
    }

    void theWheelScrollsThePanelPastUnfocusedPickers()
    {
        QFETCH(QString, picker);
        Session s;
        auto task = showColumnEditor(&s.window, std::nullopt, *s.store);
        QCoreApplication::processEvents();
        auto* dialog = s.window.findChild<ColumnEditorDialog*>();
        QVERIFY(dialog);
        // Two more forms are added so that the panel holds more than it can show and there is
        // something for the wheel to scroll.
        QTest::mouseClick(dialog->addCellButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->addCellButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        CellEditor* first = dialog->cellEditors().constFirst();
        QWidget* target = nullptr;
        // A function rather than a text, because the picker is read again after each turn of the
        // wheel. The sliders are read through their labels.
        std::function<QString()> value;
        if (picker == u"lens") {
            target = first->lensBox();
            value = [&] { return first->lensBox()->currentText(); };
        } else if (picker == u"sort") {
            target = first->sortBox();
            value = [&] { return first->sortBox()->currentText(); };
        } else if (picker == u"height") {
            target = first->heightSlider();
            value = [&] { return first->heightLabel()->text(); };
        } else {
            target = dialog->widthControl()->slider();
            value = [&] { return dialog->widthControl()->label()->text(); };
        }
        const QString before = value();
        // As the platform delivers a turn of the wheel to the widget under the pointer; an event the picker
        // leaves unaccepted goes on to its parents, up to the panel, which scrolls.
        const auto wheel = [&] {
            const QPointF at = target->rect().center();
            // The angle of −120 is one notch downwards. The direction matters for the height
            // slider, which starts at 100%: a notch upwards could not change it even with the
            // focus.
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::sendEvent(target, &event);
            return event.isAccepted();
        };
        // The focus is put on the save button first, so that the picker surely lacks it, whichever
        // widget the dialog focused on opening.
        dialog->saveButton()->setFocus();
        QVERIFY(!target->hasFocus());
        QVERIFY(!wheel());
        QCOMPARE(value(), before);

        // The same notch, now with the focus on the picker: it is accepted there and the value
        // changes. Without this half, a picker that ignored the wheel altogether would pass.
        target->setFocus();
        QVERIFY(wheel());
        QVERIFY(value() != before);
        dialog->cancel();
        QCoro::waitFor(std::move(task));
    }

    // The dialog edits a copy of the column. After a changed width and an added and removed cell,
    // cancelling gives an empty result, and the store still holds the column as it was read before
    // opening.
    void cancelDiscardsEverything()
    {
        Session s;
        const ColumnConfig stored = s.store->dashboardColumns().first();
        auto task = showColumnEditor(&s.window, stored, *s.store);
        QCoreApplication::processEvents();
        auto* dialog = s.window.findChild<ColumnEditorDialog*>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->widthControl()->chip(QStringLiteral("Narrow")), Qt::LeftButton);
        QTest::mouseClick(dialog->addCellButton(), Qt::LeftButton);
        // Removing down to one cell hides the delete button again.
        QTest::mouseClick(dialog->cellEditors()[1]->removeButton(), Qt::LeftButton);
        QCOMPARE(dialog->cellEditors().size(), 1);
        QVERIFY(dialog->cellEditors()[0]->removeButton()->isHidden());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!QCoro::waitFor(std::move(task)));
        QCOMPARE(s.store->dashboardColumns().first(), stored);
    }
};

// qExec() returns the number of failed tests, which the caller adds to those of the other classes.
// The class is defined in this source file, so the moc output included below has to come from it
// too.
int runColumnEditorTests(int argc, char** argv)
{
    TstColumnEditor tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_column_editor.moc"
