#include "app/message_list/chat_message_tile.h"
#include "app/message_list/flat_scroll_bar.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "app/message_list/picture_pool.h"
#include "hollin_design/hollin_themes.h"
#include "platform/images/image_loader.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"
#include "widgets_test_support.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextLine>

#include <optional>

using namespace corvalis;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::Msg;
using corvalis::testing::ScriptedResponse;

namespace {

using Messages = QList<ChatMessage>;

QStringList badgeLabels(const TileLayout& layout)
{
    QStringList labels;
    for (const auto& badge : layout.badges)
        labels.append(badge.label);
    return labels;
}

Messages numbered(int from, int to, const char* text = "message number")
{
    Messages list;
    for (int i = from; i < to; ++i) {
        ChatMessage m = Msg("", "Author", text);
        m.id = QStringLiteral("m%1").arg(i);
        m.authorName = QStringLiteral("Author %1").arg(i % 7);
        m.text = QStringLiteral("%1 %2, with a few words so that some rows wrap onto a second line")
                     .arg(QString::fromUtf8(text))
                     .arg(i);
        list.append(m);
    }
    return list;
}

QPoint centre(const QRect& r) { return r.center(); }

// What a list shows after one change, and what the change is applied to.
enum class Change { text, paid, name, width, look, zoom, flag, role, watched, terms, avatar };

struct PaintRig {
    MessageListView view;
    QSet<QString> flagged;
    QSet<QString> watched;
    QHash<QString, ChatRole> roles;

    // Without pictures every row is drawn straight onto the list, as a list did before it kept any.
    explicit PaintRig(const Messages& messages, int width = 300, bool pictures = true)
    {
        if (!pictures)
            view.messageDelegate()->cache().setPictureBudget(0);
        TileCallbacks callbacks;
        callbacks.onAuthorTap = [](const ChatMessage&) {};
        callbacks.onReply = [](const ChatMessage&) {};
        callbacks.onToggleFlag = [](const ChatMessage&) {};
        view.setCallbacks(callbacks);
        view.setRowState([this](const ChatMessage& m) {
            TileRowState state;
            state.isFlagged = flagged.contains(m.id);
            state.isWatched = watched.contains(m.authorName);
            if (const auto role = roles.constFind(m.id); role != roles.constEnd())
                state.role = *role;
            return state;
        });
        view.resize(width, 360);
        view.setMessages(messages);
    }

    QImage shown()
    {
        if (!view.isVisible()) {
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return {};
        }
        QCoreApplication::processEvents();
        // Into an image, as the window's own backing store is.
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.viewport()->render(&painter);
        return image;
    }
};

// A point over a character of a row's text, in viewport coordinates.
QPoint textPoint(MessageListView& view, int row, int offset)
{
    const TileLayout* layout = view.rowLayout(row);
    const QTextLine line = layout->text->lineForTextPosition(offset);
    const int x = qRound(line.cursorToX(offset)) + 1;
    const int y = qRound(line.y() + line.height() / 2);
    return view.rowRect(row).topLeft() + layout->textOrigin + QPoint(x, y);
}

// Answers every request with an 8 px picture of one colour, as an avatar host would.
void servePicture(FakeHttpServer& server, QColor colour)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.setHandler([png](const corvalis::testing::RecordedRequest&) {
        return ScriptedResponse::text(200, png, "image/png");
    });
}

// What the window holds for the list (or a part of it) once the repaints it asked for are done: the
// window's own pixels, where what the list scrolled was moved rather than painted again.
QImage windowShows(MessageListView& view, QWidget* part = nullptr)
{
    if (!part)
        part = view.viewport();
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QApplication::sendEvent(view.window(), &request);
    QBackingStore* store = view.window()->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    const QPoint at = part->mapTo(view.window(), QPoint());
    return static_cast<const QImage*>(device)
        ->copy(QRect(at, part->size()))
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TstMessageList : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- one tile, laid out and painted offscreen ------------------------------------------------

    void tileLayout_data()
    {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("indent");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<QString>("replyLine");

        const int none = int(TileLayout::Frame::none), paid = int(TileLayout::Frame::paid),
                  rule = int(TileLayout::Frame::replyRule);
        for (const bool dark : { false, true }) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("viewer text, %s", theme)
                << ChatMessage(Msg("a", "Ann", "hello all")) << dark << QStringList {} << none << 12 << ""
                << ""
                << "";
            QTest::addRow("owner asks, %s", theme)
                << ChatMessage(Msg("b", "Host", "how do I join the raffle").owner()) << dark
                << QStringList { "CREATOR", "Q" } << none << 12 << ""
                << ""
                << "";
            QTest::addRow("moderator, %s", theme) << ChatMessage(Msg("c", "Mo", "be nice").mod().likes(1234))
                                                  << dark << QStringList { "MOD" } << none << 12 << ""
                                                  << ""
                                                  << "";
            QTest::addRow("member replying, %s", theme)
                << ChatMessage(Msg("d", "Mem", "agreed").member().replyTo("Bob")) << dark
                << QStringList { "MEMBER" } << rule << 28 << ""
                << ""
                << "replying to Bob";
            QTest::addRow("super chat converted, %s", theme)
                << ChatMessage(Msg("e", "Payer", "great stream").superChat("$5.00", 2, "£3.95")) << dark
                << QStringList {} << paid << 12 << "$5.00"
                << " (≈£3.95)"
                << "";
            QTest::addRow("super sticker without amount, %s", theme)
                << ChatMessage(Msg("f", "Stick", "").sticker(std::nullopt)) << dark << QStringList {} << paid
                << 12 << "Super Chat"
                << ""
                << "";
            QTest::addRow("membership, %s", theme)
                << ChatMessage(Msg("g", "Newbie", "").membership().member()) << dark
                << QStringList { "MEMBER" } << paid << 12 << "Membership"
                << ""
                << "";
            QTest::addRow("paid reply keeps the paid frame, %s", theme)
                << ChatMessage(Msg("h", "Payer", "for you").superChat("€2", 1).replyTo("Ann")) << dark
                << QStringList {} << paid << 28 << "€2"
                << ""
                << "replying to Ann";
        }
    }
    void tileLayout()
    {
        QFETCH(ChatMessage, message);
        QFETCH(bool, dark);
        QFETCH(QStringList, badges);
        QFETCH(int, frame);
        QFETCH(int, indent);
        QFETCH(QString, paid);
        QFETCH(QString, converted);
        QFETCH(QString, replyLine);

        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(
            dark ? hollin::HollinThemeMode::dark : hollin::HollinThemeMode::light));
        MessageDelegate delegate;
        delegate.setCallbacks({ [](const ChatMessage&) {}, {}, {}, [](const ChatMessage&) {} });
        const int width = 300;
        const TileLayout& layout = delegate.layoutFor(message, width);

        QCOMPARE(badgeLabels(layout), badges);
        QCOMPARE(int(layout.frame), frame);
        QCOMPARE(layout.paidAmountText, paid);
        QCOMPARE(layout.paidConvertedText, converted);
        QCOMPARE(layout.replyText, replyLine);
        // The row starts at its indent: the frame (paid or reply rule) or, without one, the avatar.
        QCOMPARE(
            layout.frame == TileLayout::Frame::none ? layout.avatar.left() : layout.frameRect.left(), indent);
        if (layout.frame == TileLayout::Frame::paid)
            QVERIFY(layout.frameRect.contains(layout.avatar)
                && layout.frameRect.contains(layout.replyButton.rect));
        QCOMPARE(layout.text != nullptr, !message.text.isEmpty());

        // Everything lies inside the row, without overlaps on the name row.
        const QRect row(0, 0, width, layout.height);
        QList<QRect> nameRow { layout.name, layout.replyButton.rect };
        if (layout.roleIcon)
            nameRow.append(layout.roleIcon->rect);
        for (const auto& badge : layout.badges)
            nameRow.append(badge.rect);
        if (layout.flagButton)
            nameRow.append(layout.flagButton->rect);
        if (layout.likeIcon)
            nameRow.append(layout.likeCount);
        for (qsizetype i = 0; i < nameRow.size(); ++i) {
            QVERIFY2(row.contains(nameRow[i]), qPrintable(QStringLiteral("piece %1 outside the row").arg(i)));
            for (qsizetype k = i + 1; k < nameRow.size(); ++k)
                QVERIFY2(!nameRow[i].intersects(nameRow[k]),
                    qPrintable(QStringLiteral("pieces %1 and %2 overlap").arg(i).arg(k)));
        }
        if (layout.text)
            QVERIFY(row.contains(layout.textRect));

        // Hit tests come from the same rectangles.
        QCOMPARE(
            ChatMessageTile::hitTest(layout, centre(layout.flagButton->rect)).part, TilePart::flagButton);
        QCOMPARE(
            ChatMessageTile::hitTest(layout, centre(layout.replyButton.rect)).part, TilePart::replyButton);
        QCOMPARE(ChatMessageTile::hitTest(layout, centre(layout.avatar)).part, TilePart::avatar);
        QCOMPARE(ChatMessageTile::hitTest(layout, centre(layout.name)).part, TilePart::name);
        if (layout.text)
            QCOMPARE(ChatMessageTile::hitTest(layout, layout.textRect.topLeft() + QPoint(1, 1)).part,
                TilePart::text);

        // It paints, and the same message at the same width comes from the cache.
        QImage image(width, layout.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        delegate.paintMessage(painter, QRect(0, 0, width, layout.height), message);
        painter.end();
        QCOMPARE(&delegate.layoutFor(message, width), &layout);
        QCOMPARE(delegate.cache().size(), 1);
    }

    // However many badges follow it and however large the zoom, a name keeps its first eight characters
    // in a column of 300 pixels; what follows it gives way instead, and nothing runs into the buttons.
    void namesKeepTheirRoomAtZoom_data()
    {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("watched");
        for (const double zoom : { 1.0, 1.3 }) {
            const QByteArray at = QByteArray::number(qRound(zoom * 100)) + " %";
            QTest::addRow("owner asks, watched, liked, %s", at.constData())
                << ChatMessage(Msg("a", "Alexandria Montgomery", "is the raffle open?").owner().likes(12'500))
                << zoom << true;
            QTest::addRow("paid member asks, %s", at.constData()) << ChatMessage(
                Msg("b", "Bartholomew Featherstone", "can you read this?")
                    .member()
                    .likes(999)
                    .superChat("$100.00", 6, "£79.00")) << zoom << true;
            QTest::addRow("moderator replying, %s", at.constData())
                << ChatMessage(Msg("c", "Moderation Team Lead", "welcome, how are you?").mod().replyTo("Ann"))
                << zoom << false;
            QTest::addRow("short name, %s", at.constData())
                << ChatMessage(Msg("d", "Bo", "why though?").member().likes(3)) << zoom << true;
        }
    }
    void namesKeepTheirRoomAtZoom()
    {
        QFETCH(ChatMessage, message);
        QFETCH(double, zoom);
        QFETCH(bool, watched);
        MessageDelegate delegate;
        delegate.setCallbacks(
            { [](const ChatMessage&) {}, [](const ChatMessage&) {}, {}, [](const ChatMessage&) {} });
        delegate.setRowState([watched](const ChatMessage&) { return TileRowState { false, watched, {} }; });
        delegate.setZoom(zoom);
        const TileLayout& layout = delegate.layoutFor(message, 300);
        const QString kept = message.authorName.left(8);
        QVERIFY2(layout.elidedName.startsWith(kept),
            qPrintable(QStringLiteral("shown as “%1”").arg(layout.elidedName)));
        QVERIFY(layout.name.right() < layout.flagButton->rect.left());
        for (const auto& badge : layout.badges)
            QVERIFY2(badge.rect.left() > layout.name.right()
                    && badge.rect.right() < layout.flagButton->rect.left(),
                qPrintable(badge.label));
        if (layout.likeIcon)
            QVERIFY(layout.likeCount.right() < layout.flagButton->rect.left());
    }

    void tileInputs()
    {
        MessageDelegate delegate;
        const ChatMessage m = Msg("a", "", "question?").likes(0);
        // No callbacks: no flag button, a dimmed reply button, a name that is no link.
        const TileLayout& bare = delegate.layoutFor(m, 300);
        QVERIFY(!bare.flagButton);
        QVERIFY(!bare.replyEnabled);
        QVERIFY(!bare.nameTappable);
        QCOMPARE(bare.avatarLetter, QStringLiteral("?"));
        QCOMPARE(bare.likeText, QStringLiteral("0"));
        QCOMPARE(ChatMessageTile::hitTest(bare, centre(bare.name)).part, TilePart::tile);
        QCOMPARE(
            ChatMessageTile::replyTooltip(m, false), QStringLiteral("Reply available when the chat is live"));
        QCOMPARE(ChatMessageTile::replyTooltip(Msg("b", "Kim", "x"), true), QStringLiteral("Reply to Kim"));

        // A watched author gets the star; a given role replaces the derived one; the layout follows.
        delegate.setRowState([](const ChatMessage&) {
            return TileRowState { false, true, ChatRole::moderator };
        });
        const TileLayout& watched = delegate.layoutFor(m, 300);
        QVERIFY(watched.star.has_value());
        QCOMPARE(badgeLabels(watched), (QStringList { "MOD", "Q" }));
        QVERIFY(watched.star->rect.left() > watched.badges.last().rect.right());

        // A long name is cut with an ellipsis and never reaches the buttons.
        const ChatMessage longName
            = Msg("c", "Someone with a really very extraordinarily long display name indeed", "x");
        const TileLayout& cut = delegate.layoutFor(longName, 240);
        QVERIFY(cut.elidedName.endsWith(QChar(0x2026)));
        QVERIFY(cut.star->rect.right() < cut.replyButton.rect.left());
    }

    void highlightTermsReachTheText()
    {
        MessageDelegate delegate;
        delegate.setHighlightTerms({ "pizza" });
        const TileLayout& layout = delegate.layoutFor(Msg("a", "Ann", "I like PIZZA a lot"), 300);
        const auto formats = layout.text->formats();
        QCOMPARE(formats.size(), 1);
        QCOMPARE(formats[0].start, 7);
        QCOMPARE(formats[0].length, 5);
        QCOMPARE(formats[0].format.fontWeight(), int(QFont::Bold));
        // New terms lay the rows out again.
        delegate.setHighlightTerms({});
        QVERIFY(delegate.layoutFor(Msg("a", "Ann", "I like PIZZA a lot"), 300).text->formats().isEmpty());
    }

    void cacheKeysAndBounds()
    {
        MessageDelegate delegate;
        const ChatMessage m = Msg("a", "Ann", "some words to wrap at a narrow width, several of them");
        const TileLayout* wide = &delegate.layoutFor(m, 420);
        const TileLayout* narrow = &delegate.layoutFor(m, 200);
        QVERIFY(narrow->height > wide->height);
        QCOMPARE(delegate.cache().size(), 2);
        // A new width is a new key: the old layout is still there.
        QCOMPARE(&delegate.layoutFor(m, 420), wide);
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::dark));
        delegate.layoutFor(m, 420);
        QCOMPARE(delegate.cache().size(), 3);
        delegate.setZoom(1.5);
        QVERIFY(delegate.layoutFor(m, 420).height > wide->height);

        LayoutCache cache(2);
        cache.insert({ "a", 1 }, std::make_unique<TileLayout>());
        cache.insert({ "b", 1 }, std::make_unique<TileLayout>());
        QVERIFY(cache.find({ "a", 1 })); // a is now the most recently used
        cache.insert({ "c", 1 }, std::make_unique<TileLayout>());
        QCOMPARE(cache.size(), 2);
        QVERIFY(cache.find({ "a", 1 }));
        QVERIFY(!cache.find({ "b", 1 }));
        cache.remove(QStringLiteral("a"));
        QVERIFY(!cache.find({ "a", 1 }));
    }

    // ---- the model ----------------------------------------------------------------------------------

    void modelDiff()
    {
        MessageListModel model;
        model.setMessages(numbered(0, 10));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // The feed at its cap: the oldest three go, four arrive.
        model.setMessages(numbered(3, 14));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 0);
        QCOMPARE(removed[0][2].toInt(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 7);
        QCOMPARE(inserted[0][2].toInt(), 10);
        QCOMPARE(model.rowCount(), 11);
        QCOMPARE(model.messageAt(0).id, QStringLiteral("m3"));
        QCOMPARE(model.rowOf(QStringLiteral("m13")), 10);
        QCOMPARE(changed.count(), 0);

        // A like count changed in place: only that row reports, and its id is announced first.
        Messages liked = numbered(3, 14);
        liked[4].likeCount = 9;
        QSignalSpy announced(&model, &MessageListModel::messagesChanged);
        model.setMessages(liked);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 4);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced[0][0].value<QSet<QString>>(), QSet<QString> { QStringLiteral("m7") });

        // Rows in the middle go and come without a reset.
        Messages gaps = numbered(3, 14);
        gaps.removeAt(5);
        gaps.insert(2, numbered(50, 51)[0]);
        model.setMessages(gaps);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.messages().size(), gaps.size());
        for (int i = 0; i < gaps.size(); ++i)
            QCOMPARE(model.messageAt(i).id, gaps[i].id);

        // Another order is a reset.
        Messages reversed = gaps;
        std::reverse(reversed.begin(), reversed.end());
        model.setMessages(reversed);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.messageAt(0).id, reversed[0].id);
    }

    // Shared records are shown, not copied, and a shown row keeps its record after the list it came from
    // let it go; the row goes with the next change that drops it.
    void modelRowsHoldTheirRecords()
    {
        MessageListModel model;
        {
            const QList<SharedMessage> feed = SharedMessage::wrap(numbered(0, 10));
            model.setMessages(feed);
            QCOMPARE(&model.messageAt(3), &*feed[3]);
        }
        QCOMPARE(model.messageAt(9).id, QStringLiteral("m9"));
        QCOMPARE(model.messageAt(9).text, numbered(9, 10)[0].text);

        QList<SharedMessage> next = model.rows().mid(4);
        next.append(SharedMessage::wrap(numbered(10, 12)));
        const ChatMessage* kept = &model.messageAt(4);
        model.setMessages(next);
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.messageAt(0).id, QStringLiteral("m4"));
        QCOMPARE(&model.messageAt(0), kept);
        QCOMPARE(model.rowOf(QStringLiteral("m3")), -1);
        QCOMPARE(model.messageAt(7).id, QStringLiteral("m11"));
    }

    // ---- the view -----------------------------------------------------------------------------------

    // Rows keep their measured heights while others come and go; a row whose message changed, and every
    // row after the terms or the zoom changed, is measured again.
    void rowHeightsFollowTheRows()
    {
        QWidget window;
        window.resize(320, 400);
        auto* view = new MessageListView(&window);
        view->setGeometry(window.rect());
        window.show();
        auto everyRowMatchesItsLayout = [view] {
            for (int row = 0; row < view->messageModel()->rowCount(); ++row) {
                if (view->rowRect(row).height() != view->rowLayout(row)->height)
                    return false;
            }
            return true;
        };
        view->setMessages(numbered(0, 12));
        QVERIFY(everyRowMatchesItsLayout());

        // The oldest trimmed, new ones appended, one of them long; then the middle changes.
        Messages next = numbered(4, 16);
        next.last().text = QString(QStringLiteral("a long message that wraps ")).repeated(12);
        view->setMessages(next);
        QVERIFY(everyRowMatchesItsLayout());
        Messages gaps = next;
        gaps.removeAt(3);
        gaps.insert(1, numbered(40, 41).first());
        view->setMessages(gaps);
        QVERIFY(everyRowMatchesItsLayout());

        const int before = view->rowRect(5).height();
        Messages edited = gaps;
        edited[5].text = QString(QStringLiteral("edited into several lines of text ")).repeated(10);
        view->setMessages(edited);
        QVERIFY(view->rowRect(5).height() > before);
        QVERIFY(everyRowMatchesItsLayout());

        view->setHighlightTerms({ QStringLiteral("lines") });
        QVERIFY(everyRowMatchesItsLayout());
        const int unzoomed = view->rowRect(5).height();
        view->setZoom(1.5);
        QVERIFY(view->rowRect(5).height() > unzoomed);
        QVERIFY(everyRowMatchesItsLayout());
        view->resetMessages(numbered(0, 3));
        QVERIFY(everyRowMatchesItsLayout());
    }

    void clicksReachTheCallbacks()
    {
        ManualClock clock;
        MessageListView view(nullptr, clock);
        QStringList calls;
        view.setCallbacks(
            { [&](const ChatMessage& m) { calls << "author " + m.id; }, {}, // no reply: the button is inert
                [&](const ChatMessage& m) { calls << "moderate " + m.id; },
                [&](const ChatMessage& m) { calls << "flag " + m.id; } });
        view.resize(320, 400);
        view.setMessages(numbered(0, 3));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto at = [&](int row, const QRect& piece) { return view.rowRect(row).topLeft() + piece.center(); };
        QWidget* vp = view.viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(1, view.rowLayout(1)->name));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(2, view.rowLayout(2)->avatar));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(0, view.rowLayout(0)->flagButton->rect));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(0, view.rowLayout(0)->replyButton.rect));
        QCOMPARE(calls, (QStringList { "author m1", "author m2", "flag m0" }));

        // A press held still for the press-and-hold time moderates; its release taps nothing.
        calls.clear();
        const QPoint name = at(1, view.rowLayout(1)->name);
        QTest::mousePress(vp, Qt::LeftButton, {}, name);
        clock.advance(
            std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval() - 1));
        QVERIFY(calls.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, name);
        QCOMPARE(calls, (QStringList { "moderate m1" }));

        // Without an author action the name is no link.
        calls.clear();
        view.setCallbacks({});
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(1, view.rowLayout(1)->name));
        QVERIFY(calls.isEmpty());
        QVERIFY(!view.rowLayout(1)->flagButton);
    }

    // A right-click is the desktop's long press: its menu copies, and moderates while the list moderates.
    void aRightClickOpensTheMessagesMenu_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("copied");
        QTest::newRow("live") << true << false << QStringList { "Copy", "Moderate Bob…" } << "Second message";
        QTest::newRow("live, with a selection")
            << true << true << QStringList { "Copy", "Moderate Bob…" } << "Hello";
        QTest::newRow("not live") << false << false << QStringList { "Copy" } << "Second message";
    }

    void aRightClickOpensTheMessagesMenu()
    {
        QFETCH(bool, live);
        QFETCH(bool, selection);
        QFETCH(QStringList, items);
        QFETCH(QString, copied);
        MessageListView view;
        QStringList calls;
        TileCallbacks callbacks;
        if (live)
            callbacks.onModerate = [&](const ChatMessage& m) { calls << "moderate " + m.id; };
        view.setCallbacks(callbacks);
        view.resize(360, 400);
        view.setMessages(Messages { Msg("a", "Ann", "Hello World"), Msg("b", "Bob", "Second message") });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (selection)
            view.selectText({ "a", 0 }, { "a", 5 });

        const QPoint at = view.rowRect(1).topLeft() + view.rowLayout(1)->textRect.center();
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &click);
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
        QMenu* menu = view.findChild<QMenu*>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        QCOMPARE(texts, items);
        // A right-click keeps the selection it is meant to copy.
        QCOMPARE(view.hasTextSelection(), selection);

        QGuiApplication::clipboard()->clear();
        menu->actions().constFirst()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QVERIFY(calls.isEmpty());
        if (live) {
            menu->actions().constLast()->trigger();
            QCOMPARE(calls, QStringList { "moderate b" });
        }
        menu->close();
    }

    void selectAndCopy()
    {
        MessageListView view;
        view.resize(360, 500);
        Messages messages { Msg("a", "Ann", "Hello World, how are you"),
            Msg("b", "Bob", "Second message here"), Msg("c", "Cy", "Third one") };
        view.setMessages(messages);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget* vp = view.viewport();

        // A drag over part of one message selects those characters; Ctrl+C copies them.
        QTest::mousePress(vp, Qt::LeftButton, {}, textPoint(view, 0, 6));
        QTest::mouseMove(vp, textPoint(view, 0, 11));
        QMouseEvent move(QEvent::MouseMove, textPoint(view, 0, 11), vp->mapToGlobal(textPoint(view, 0, 11)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, textPoint(view, 0, 11));
        QCOMPARE(view.selectedText(), QStringLiteral("World"));
        QCOMPARE(view.selectionIn(QStringLiteral("a")), (std::optional<std::pair<int, int>>({ 6, 11 })));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("World"));

        // Across rows, one message a line; the context menu copies the same.
        view.selectText({ "a", 13 }, { "c", 5 });
        QCOMPARE(view.selectedText(), QStringLiteral("how are you\nSecond message here\nThird"));
        QGuiApplication::clipboard()->clear();
        std::unique_ptr<QMenu> menu(view.createContextMenu(nullptr));
        QAction* copy = menu->actions().value(0);
        QVERIFY(copy && copy->isEnabled());
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        copy->trigger();
        QCOMPARE(
            QGuiApplication::clipboard()->text(), QStringLiteral("how are you\nSecond message here\nThird"));

        // A selection whose message leaves the list is dropped; with none, "Copy" is disabled.
        view.setMessages({ messages[1], messages[2] });
        QVERIFY(!view.hasTextSelection());
        std::unique_ptr<QMenu> empty(view.createContextMenu(nullptr));
        QVERIFY(!empty->actions().value(0)->isEnabled());
    }

    void followsTheEndOrKeepsItsPlace()
    {
        MessageListView view;
        view.resize(300, 300);
        view.setMessages(numbered(0, 40));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.scrollToEnd();
        QVERIFY(view.isAtEnd());

        // At the end, arrivals keep it at the end, also while the oldest go.
        view.setMessages(numbered(5, 50));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

        // Scrolled up: the first visible message stays where it was, though rows came and went above it.
        QSignalSpy atEnd(&view, &MessageListView::atEndChanged);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        QVERIFY(!view.isAtEnd());
        QCOMPARE(atEnd.count(), 1);
        QCOMPARE(atEnd[0][0].toBool(), false);
        const QModelIndex first = view.indexAt(QPoint(1, 0));
        const QString id = view.messageModel()->messageAt(first.row()).id;
        const int top = view.visualRect(first).top();
        view.setMessages(numbered(10, 60));
        const int row = view.messageModel()->rowOf(id);
        QCOMPARE(view.visualRect(view.messageModel()->index(row)).top(), top);

        // Within 48 pixels of the end counts as at the end.
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(bar->maximum() - MessageListView::kFollowSlack);
        QVERIFY(view.isAtEnd());
        bar->setValue(bar->maximum() - MessageListView::kFollowSlack - 1);
        QVERIFY(!view.isAtEnd());

        // A cell that never follows by itself stays put even at the end.
        view.setAutoFollow(false);
        view.scrollToEnd();
        const int value = bar->value();
        view.setMessages(numbered(10, 70));
        QCOMPARE(bar->value(), value);
    }

    // A list whose rows come, go and change shows in its window exactly what a new list of the same rows,
    // scrolled to the same place and drawn whole, shows: following the end or read back, while short or
    // long, with a row on screen edited or given another state, and with two changes before one repaint.
    void theWindowShowsTheRows_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("readBack");
        // a: 6 new rows arrive; t: the 4 oldest go and 6 arrive; e: a row on screen is edited; f: a row on
        // screen is flagged; g: two rows on screen go; 2: two pages before the window repaints.
        QTest::newRow("following, pages arrive") << QStringLiteral("aaaa") << false;
        QTest::newRow("following, the oldest go as pages arrive") << QStringLiteral("tttt") << false;
        QTest::newRow("read back, pages arrive") << QStringLiteral("ataat") << true;
        QTest::newRow("following, a row on screen edited") << QStringLiteral("teat") << false;
        QTest::newRow("read back, a row on screen edited") << QStringLiteral("tet") << true;
        QTest::newRow("following, a row on screen flagged") << QStringLiteral("tfat") << false;
        QTest::newRow("read back, rows on screen go") << QStringLiteral("tgt") << true;
        QTest::newRow("following, two pages before a repaint") << QStringLiteral("t2t2") << false;
        QTest::newRow("read back, two pages before a repaint") << QStringLiteral("2t2") << true;
    }

    void theWindowShowsTheRows()
    {
        QFETCH(QString, steps);
        QFETCH(bool, readBack);
        for (const int start : { 3, 40 }) {
            Messages rows = numbered(0, start);
            int next = start;
            PaintRig seen(rows);
            QVERIFY(!seen.shown().isNull());
            QScrollBar* bar = seen.view.verticalScrollBar();
            if (readBack)
                bar->setValue(bar->maximum() / 2);
            else
                seen.view.scrollToEnd();
            QVERIFY(!windowShows(seen.view).isNull());
            // A short list is at its end however it is scrolled, and follows.
            const bool readingBack = !seen.view.isAtEnd();
            QCOMPARE(readingBack, readBack && start > 3);
            const auto onScreen = [&seen] {
                const QModelIndex top = seen.view.indexAt(QPoint(1, seen.view.viewport()->height() / 3));
                return top.isValid() ? top.row() : 0;
            };
            for (const QChar step : steps) {
                const int pages = step == QLatin1Char('2') ? 2 : 1;
                for (int page = 0; page < pages; ++page) {
                    if (step == QLatin1Char('a') || step == QLatin1Char('t') || step == QLatin1Char('2')) {
                        const int dropped = step == QLatin1Char('a') ? 0 : std::min(4, int(rows.size()) - 1);
                        rows.remove(0, dropped);
                        rows.append(numbered(next, next + 6));
                        next += 6;
                        QList<SharedMessage> shared = seen.view.messageModel()->rows().mid(dropped);
                        shared.append(SharedMessage::wrap(rows.mid(rows.size() - 6)));
                        seen.view.applyDelta(dropped, shared);
                    } else if (step == QLatin1Char('e')) {
                        rows[onScreen()].text = QString(QStringLiteral("now a longer text ")).repeated(6);
                        seen.view.setMessages(rows);
                    } else if (step == QLatin1Char('f')) {
                        seen.flagged.insert(rows.at(onScreen()).id);
                        seen.view.refreshRows();
                    } else if (step == QLatin1Char('g')) {
                        rows.remove(onScreen(), 2);
                        seen.view.setMessages(rows);
                    }
                }
                const QImage shown = windowShows(seen.view);

                PaintRig fresh(rows, 300, false);
                fresh.flagged = seen.flagged;
                QVERIFY(!fresh.shown().isNull());
                QCOMPARE(fresh.view.verticalScrollBar()->maximum(), bar->maximum());
                fresh.view.verticalScrollBar()->setValue(bar->value());
                QImage expected(fresh.view.viewport()->size(), QImage::Format_RGB32);
                {
                    QPainter painter(&expected);
                    fresh.view.viewport()->render(&painter);
                }
                if (shown != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 rows, after step %2 of %3").arg(start).arg(step).arg(steps)));
                // The scroll bar too, which repaints only when its handle moved.
                QCOMPARE(windowShows(seen.view, &seen.view),
                    seen.view.grab().toImage().convertToFormat(QImage::Format_RGB32));
                QCOMPARE(seen.view.isAtEnd(), !readingBack);
            }
        }
    }

    // Every list's scroll bar is the one thin style: a handle of on-surface at 32 % over the list's own
    // background, standing for the page's share of the list and its place, wider under the pointer; a drag of
    // the handle and a click beside it scroll the list.
    void theScrollBarIsThinAndFlat_data()
    {
        QTest::addColumn<double>("place");
        QTest::addColumn<bool>("hovered");
        QTest::newRow("at the top") << 0.0 << false;
        QTest::newRow("half way") << 0.5 << false;
        QTest::newRow("at the end") << 1.0 << false;
        QTest::newRow("half way, under the pointer") << 0.5 << true;
    }

    void theScrollBarIsThinAndFlat()
    {
        QFETCH(double, place);
        QFETCH(bool, hovered);
        PaintRig rig(numbered(0, 20));
        QVERIFY(!rig.shown().isNull());
        auto* bar = qobject_cast<FlatScrollBar*>(rig.view.verticalScrollBar());
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->width() >= 6 && bar->width() <= 8);
        bar->setValue(int(std::lround(place * bar->maximum())));
        const QRect resting = bar->handleRect();
        if (hovered) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(bar->mapToGlobal(QPoint(2, 2))));
            QApplication::sendEvent(bar, &enter);
        }
        const QRect handle = bar->handleRect();

        // Its length is the page's share of the whole, its place the list's.
        const int track = bar->height();
        const double share = double(bar->pageStep()) / (bar->maximum() + bar->pageStep());
        const int margin = (bar->width() - resting.width()) / 2;
        const int length = resting.height() + 2 * margin;
        QVERIFY(std::abs(length - share * track) <= 1.0);
        const int top = resting.top() - margin;
        QVERIFY(std::abs(top - place * (track - length)) <= 1.0);
        if (hovered) {
            QCOMPARE(handle.width(), bar->width());
            QVERIFY(resting.width() < handle.width());
            QCOMPARE(handle.top(), top);
            QCOMPARE(handle.height(), length);
        } else {
            QVERIFY(handle.width() >= 2 && handle.width() < bar->width());
        }

        // Solid fills: the list's background beside the handle, the handle's colour through the middle of it.
        const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor background = rig.view.viewport()->palette().color(rig.view.viewport()->backgroundRole());
        const QColor onSurface = hollin::role(hollin::ColourRole::onSurface);
        const double alpha = hovered ? 0.5 : 0.32;
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
                && std::abs(a.blue() - b.blue()) <= 1;
        };
        const QColor expected
            = QColor::fromRgbF(float(onSurface.redF() * alpha + background.redF() * (1 - alpha)),
                float(onSurface.greenF() * alpha + background.greenF() * (1 - alpha)),
                float(onSurface.blueF() * alpha + background.blueF() * (1 - alpha)));
        QVERIFY(near(drawn.pixelColor(handle.center()), expected));
        const int away = handle.top() > track / 2 ? handle.top() - 2 : handle.bottom() + 2;
        QVERIFY(near(drawn.pixelColor(bar->width() / 2, away), background));

        // Dragged by its middle, the handle follows the pointer; a click below it goes a page on.
        const int before = bar->value();
        const QPoint grip = handle.center();
        const int by = place < 0.75 ? 40 : -40;
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QVERIFY(bar->isSliderDown());
        QMouseEvent drag(QEvent::MouseMove, QPointF(grip + QPoint(0, by)), QPointF(bar->mapToGlobal(grip)),
            Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &drag);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, by));
        const double perPixel = double(bar->maximum()) / (track - length);
        QVERIFY(std::abs(bar->value() - before - by * perPixel) <= perPixel + 1);
        QCOMPARE(bar->value(), rig.view.verticalScrollBar()->value());
        bar->setValue(0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, track - 2));
        QCOMPARE(bar->value(), std::min(bar->maximum(), bar->pageStep()));
    }

    // A row painted once and then changed is painted from what it is now, never from what painting it
    // earlier kept (its shaped texts, its picture): the list shows exactly what a new list showing the
    // changed rows shows when it draws every row straight onto itself.
    void repaintsWhatChanged_data()
    {
        QTest::addColumn<int>("changed");
        QTest::newRow("text edited") << int(Change::text);
        QTest::newRow("paid amount and tier") << int(Change::paid);
        QTest::newRow("author renamed") << int(Change::name);
        QTest::newRow("narrower list") << int(Change::width);
        QTest::newRow("another look") << int(Change::look);
        QTest::newRow("zoomed") << int(Change::zoom);
        QTest::newRow("flagged") << int(Change::flag);
        QTest::newRow("role given") << int(Change::role);
        QTest::newRow("author watched") << int(Change::watched);
        QTest::newRow("highlight terms") << int(Change::terms);
        QTest::newRow("avatar arrives") << int(Change::avatar);
    }

    void repaintsWhatChanged()
    {
        QFETCH(int, changed);
        const auto change = Change(changed);
        FakeHttpServer server;
        QVERIFY(server.listen());
        servePicture(server, Qt::darkCyan);
        Messages before { Msg("a", "Ann", "first words of the day?").mod().likes(1234),
            Msg("p", "Payer", "thanks for the stream").superChat("$5.00", 2, "£4.00"),
            Msg("r", "Rob", "yes indeed").replyTo("Ann").member(), Msg("m", "Newbie", "").membership() };
        const QString photoUrl = server.baseUrl().toString() + QStringLiteral("/ann.png");
        if (change == Change::avatar)
            before[0].authorPhotoUrl = photoUrl;
        Messages after = before;
        if (change == Change::text)
            after[0].text = QStringLiteral("other words entirely");
        if (change == Change::paid) {
            after[1].paidAmount = QStringLiteral("$50.00");
            after[1].paidTier = 6;
        }
        if (change == Change::name) {
            after[0].authorName = QStringLiteral("Annabel");
            after[2].parentAuthorName = QStringLiteral("Annabel");
        }
        const int width = change == Change::width ? 240 : 300;
        const double zoom = change == Change::zoom ? 1.25 : 1.0;

        PaintRig seen(before);
        const QImage first = seen.shown();
        QVERIFY(!first.isNull());
        // Every row was shown from its picture.
        QCOMPARE(seen.view.messageDelegate()->cache().pictureCount(), before.size());
        switch (change) {
        case Change::text:
        case Change::paid:
        case Change::name:
            seen.view.setMessages(after);
            break;
        case Change::width:
            seen.view.resize(width, 360);
            break;
        case Change::look:
            hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::dark));
            break;
        case Change::zoom:
            seen.view.setZoom(zoom);
            break;
        case Change::flag:
            seen.flagged.insert(QStringLiteral("p"));
            seen.view.refreshRows();
            break;
        case Change::role:
            seen.roles.insert(QStringLiteral("r"), ChatRole::owner);
            seen.view.refreshRows();
            break;
        case Change::watched:
            seen.watched.insert(QStringLiteral("Payer"));
            seen.view.refreshRows();
            break;
        case Change::terms:
            seen.view.setHighlightTerms({ QStringLiteral("stream") });
            break;
        case Change::avatar:
            QTRY_VERIFY(ImageLoader::instance().cached(QUrl(photoUrl)).has_value());
            break;
        }
        const QImage now = seen.shown();

        PaintRig fresh(after, width, false);
        fresh.view.setZoom(zoom);
        if (change == Change::flag)
            fresh.flagged.insert(QStringLiteral("p"));
        if (change == Change::role)
            fresh.roles.insert(QStringLiteral("r"), ChatRole::owner);
        if (change == Change::watched)
            fresh.watched.insert(QStringLiteral("Payer"));
        if (change == Change::terms)
            fresh.view.setHighlightTerms({ QStringLiteral("stream") });
        const QImage expected = fresh.shown();
        QCOMPARE(fresh.view.messageDelegate()->cache().pictureCount(), 0);
        QVERIFY(now != first);
        QCOMPARE(now, expected);
    }

    // The pictures' pool hands a dropped picture's pages to the next that fits in them (merged with free
    // neighbours), so the pages it touches stay those the live pictures need; it never exceeds its limit, and
    // a picture may outlive it.
    void picturePoolReusesFreedPages()
    {
        constexpr qsizetype page = PicturePool::kPageBytes;
        // 1024 pixels of four bytes: one page a line.
        auto lines = [](int n) { return QSize(1024, n); };
        std::optional<QImage> kept;
        {
            PicturePool pool;
            pool.setLimit(16 * page);
            QImage a = pool.allocate(lines(4), QImage::Format_RGB32);
            QImage b = pool.allocate(lines(4), QImage::Format_RGB32);
            QImage c = pool.allocate(lines(3), QImage::Format_ARGB32_Premultiplied);
            QVERIFY(!a.isNull() && !b.isNull() && !c.isNull());
            QCOMPARE(pool.touchedBytes(), 11 * page);
            QVERIFY(pool.allocate(lines(6), QImage::Format_RGB32).isNull()); // five pages left
            QVERIFY(pool.allocate(lines(2), QImage::Format_Indexed8).isNull());
            QVERIFY(pool.allocate(lines(17), QImage::Format_RGB32).isNull());

            // Drawn into like any image, each in its own pages.
            a.fill(Qt::red);
            b.fill(Qt::green);
            c.fill(Qt::blue);
            QCOMPARE(a.pixel(1023, 3), QColor(Qt::red).rgb());
            QCOMPARE(b.pixel(0, 0), QColor(Qt::green).rgb());

            // b's pages go to the next picture of their size; then a's and b's together to a larger one.
            b = QImage();
            QCOMPARE(pool.blockCount(), 2);
            QImage d = pool.allocate(lines(4), QImage::Format_RGB32);
            QCOMPARE(pool.touchedBytes(), 11 * page);
            a = QImage();
            d = QImage();
            QImage e = pool.allocate(lines(8), QImage::Format_RGB32);
            QVERIFY(!e.isNull());
            QCOMPARE(pool.touchedBytes(), 11 * page);
            QCOMPARE(pool.usedBytes(), 11 * page);
            e.fill(Qt::yellow);
            QCOMPARE(c.pixel(5, 2), QColor(Qt::blue).rgb());
            kept = c;
        }
        QCOMPARE(kept->pixel(1000, 1), QColor(Qt::blue).rgb());
        kept.reset();
    }

    // Pictures are kept within their byte budget, the rows dropped from it and the rows that never fit paint
    // as if there were none; at twice the pixels, rows with a text selection, and rows of lists that share
    // one cache too.
    void rowPicturesStayBoundedAndExact()
    {
        const Messages many = numbered(0, 60);
        auto direct = [](const Messages& messages, int height) {
            auto view = std::make_unique<MessageListView>();
            view->messageDelegate()->cache().setPictureBudget(0);
            view->resize(300, height);
            view->setMessages(messages);
            return view;
        };
        auto rendered = [](MessageListView& view, qreal ratio) {
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return QImage();
            QCoreApplication::processEvents();
            QImage image(view.viewport()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            view.viewport()->render(&painter);
            return image;
        };

        // A budget of about three rows, scrolled through the whole list.
        MessageListView bounded;
        LayoutCache& cache = bounded.messageDelegate()->cache();
        bounded.resize(300, 240);
        bounded.setMessages(many);
        const QImage one = rendered(bounded, 1);
        QVERIFY(cache.pictureCount() > 0);
        const qsizetype rowBytes = cache.pictureBytes() / cache.pictureCount();
        cache.setPictureBudget(rowBytes * 3);
        QVERIFY(cache.pictureBytes() <= rowBytes * 3);
        for (int value = 0; value <= bounded.verticalScrollBar()->maximum(); value += 90) {
            bounded.verticalScrollBar()->setValue(value);
            const QImage shown = rendered(bounded, 1);
            QVERIFY(cache.pictureBytes() <= cache.pictureBudget());
            QVERIFY(cache.pictureCount() > 0);
            auto plain = direct(many, 240);
            plain->show();
            QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
            plain->verticalScrollBar()->setValue(value);
            QCOMPARE(shown, rendered(*plain, 1));
        }
        // A budget below one row keeps none.
        cache.setPictureBudget(rowBytes / 4);
        QCOMPARE(cache.pictureCount(), 0);
        QCOMPARE(cache.pictureBytes(), 0);
        bounded.scrollToTop();
        QCOMPARE(rendered(bounded, 1), one);
        QCOMPARE(cache.pictureCount(), 0);

        // Twice the pixels.
        MessageListView sharp;
        sharp.resize(300, 240);
        sharp.setMessages(many);
        const QImage doubled = rendered(sharp, 2);
        QVERIFY(sharp.messageDelegate()->cache().pictureCount() > 0);
        QCOMPARE(doubled, rendered(*direct(many, 240), 2));

        // A selection is drawn over a row as it is made: those rows are drawn directly, the rest are not.
        MessageListView selected;
        selected.resize(300, 240);
        selected.setMessages(many);
        auto plain = direct(many, 240);
        for (MessageListView* view : { &selected, plain.get() })
            view->selectText({ QStringLiteral("m1"), 3 }, { QStringLiteral("m2"), 8 });
        QCOMPARE(rendered(selected, 1), rendered(*plain, 1));
        QVERIFY(!selected.rowLayout(1)->picture && !selected.rowLayout(2)->picture);
        QVERIFY(selected.rowLayout(0)->picture);

        // Two lists sharing one cache share the pictures, each showing its own rows.
        MessageListView left;
        MessageListView right;
        right.messageDelegate()->shareLayouts(left.messageDelegate()->layoutCache());
        left.resize(300, 240);
        right.resize(300, 240);
        left.setMessages(many.mid(0, 10));
        right.setMessages(many.mid(2, 8));
        const QImage leftShown = rendered(left, 1);
        const qsizetype held = left.messageDelegate()->cache().pictureCount();
        const QImage rightShown = rendered(right, 1);
        QVERIFY(left.messageDelegate()->cache().pictureCount() < 2 * held);
        QCOMPARE(leftShown, rendered(*direct(many.mid(0, 10), 240), 1));
        QCOMPARE(rightShown, rendered(*direct(many.mid(2, 8), 240), 1));
    }

    // The painted texts are kept for about the rows on screen, not for every row the cache holds.
    void paintedTextsStayBounded()
    {
        MessageListView view;
        view.resize(300, 800);
        view.setMessages(numbered(0, 1));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        LayoutCache& cache = view.messageDelegate()->cache();
        // Drawn directly, as rows are where no picture of them is kept.
        cache.setPictureBudget(0);
        // Every batch of eight new rows is shown and painted at the end.
        const int batches = int(LayoutCache::kPaintedCapacity / 8);
        for (int i = 1; i <= batches + 20; ++i) {
            view.setMessages(numbered(0, 8 * i));
            view.scrollToEnd();
            QCoreApplication::processEvents();
            view.viewport()->grab();
        }
        QVERIFY(cache.size() > LayoutCache::kPaintedCapacity);
        QCOMPARE(cache.paintedCount(), LayoutCache::kPaintedCapacity);
        // A row whose painted texts were dropped paints as before.
        view.scrollToTop();
        QCoreApplication::processEvents();
        const QImage again = view.viewport()->grab().toImage();
        MessageListView fresh;
        fresh.resize(300, 800);
        fresh.setMessages(numbered(0, 8 * (batches + 20)));
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        fresh.scrollToTop();
        QCoreApplication::processEvents();
        QCOMPARE(again, fresh.viewport()->grab().toImage());
    }

    void avatarsRepaintTheirRows()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        servePicture(server, Qt::red);
        const QString url = server.baseUrl().toString() + QStringLiteral("/ann.png");
        const QString other = server.baseUrl().toString() + QStringLiteral("/bob.png");

        MessageListView view;
        view.resize(300, 400);
        view.setMessages({ Msg("a", "Ann", "one").photo(url), Msg("b", "Bob", "two").photo(other),
            Msg("c", "Ann", "three").photo(url), Msg("d", "Cy", "four") });
        QSignalSpy ready(view.messageDelegate(), &MessageDelegate::avatarReady);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(view.visibleRowsWithAvatar(url), (QList<int> { 0, 2 }));
        QCOMPARE(view.visibleRowsWithAvatar(other), (QList<int> { 1 }));
        // One download per picture, however many rows show it.
        QCOMPARE(server.requests().size(), 2);
    }
};

int runMessageListTests(int argc, char** argv)
{
    TstMessageList tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_message_list.moc"
