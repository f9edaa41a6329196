/*
 * Checks the import of chat replays: text built as JSON lines or as one JSON array goes through
 * ReplayImporter, and the messages, skip count, format and early-end flag that come back are
 * compared with what each row expects. The builders nest from the inside out, a run into a
 * message, then a renderer, an item, an action and a line, which is dumped to bytes and then
 * edited as bytes where damage is wanted. parseExact reads from memory and parseFile reads the
 * same bytes from disk, and described() turns each result into one text so that two routes can be
 * compared. The JSON grammar check and the line reader beneath the importer are also tested
 * directly. Slots share no state apart from one large constant text, built at its first use.
 */
#include "app/chat/replay/json_syntax.h"
#include "app/chat/replay/replay_importer.h"
#include "app/chat/replay/replay_text.h"
#include "app/chat/replay/yt_dlp_line_reader.h"
#include "tests/support/proc_status.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace corvalis;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Test tables carry their cells as QVariant, which works through a meta type for each column type;
// this one serves the format column of choosesTheForm_data.
Q_DECLARE_METATYPE(std::optional<ReplayFormat>)

namespace {

// Parses from a heap block of exactly the text's size, so that AddressSanitizer reports any read past the
// end of the caller's bytes.
ReplayImportResult parseExact(const QByteArray& text)
{
    // A text of n bytes gets a block of n bytes, without the terminating zero that a QByteArray
    // keeps behind its data. An empty text gets one byte, while the view passed on still has
    // length 0.
    auto block = std::make_unique<char[]>(size_t(text.size()) + (text.isEmpty() ? 1 : 0));
    std::memcpy(block.get(), text.constData(), size_t(text.size()));
    // The block is freed as this function returns, so the result has to hold its own texts. A
    // message that still pointed into the input would show up as a use after free as soon as a
    // test compares it.
    return ReplayImporter::parse(QByteArrayView(block.get(), text.size()));
}

// Writes compact JSON, with no space after a colon or comma, and keeps keys in the order they were
// added because Json is the ordered variant. Tests that edit the bytes afterwards depend on both,
// for example the replacement of "id":"msg-1" in readsALineAlikeEachWay.
QByteArray dump(const Json& value) { return QByteArray::fromStdString(value.dump()); }

// Adds the values one by one instead of through a brace list, which the library turns into an
// object when each element is a pair that starts with a string. An empty vector gives [] and not
// null.
Json array(const std::vector<Json>& values)
{
    Json list = Json::array();
    for (const Json& value : values)
        list.push_back(value);
    return list;
}

// One pair inside braces becomes an object, so this gives {"runs": [...]}. The same shape serves
// message texts, headings and amounts, and the importer joins the pieces in order.
Json runs(const std::vector<Json>& parts) { return Json { { "runs", array(parts) } }; }

Json textRun(const char* text) { return Json { { "text", text } }; }

// The shortcuts keep the order given, because the importer is expected to take the first: for
// :wave: and :hello: the text gets :wave:. No test expects anything from the other members.
Json emojiRun(std::initializer_list<const char*> shortcuts)
{
    Json list = Json::array();
    for (const char* shortcut : shortcuts)
        list.push_back(shortcut);
    return Json { { "emoji",
        { { "emojiId", "UCtest/abc" }, { "shortcuts", list }, { "searchTerms", { "wave" } },
            { "image",
                { { "thumbnails", { { { "url", "https://example.test/e.png" }, { "width", 24 } } } } } },
            { "isCustomEmoji", true } } } };
}

// A text message renderer as a live chat replay holds it, with the usual tracking clutter around it.
Json textRenderer(const Json& message, const char* author = "Test Viewer", const char* id = "msg-1")
{
    // Some of these values are expected back word for word: readsAuthorAndBadges looks for
    // a32.jpg, the first thumbnail, and for the channel id, and
    // authorsSeenBeforeShowTheirLatestNameAndPhoto finds the channel id in the dumped bytes to
    // replace it.
    Json r = {
        { "message", message },
        { "authorName", { { "simpleText", author } } },
        { "authorPhoto",
            { { "thumbnails",
                { { { "url", "https://example.test/a32.jpg" }, { "width", 32 }, { "height", 32 } },
                    { { "url", "https://example.test/a64.jpg" }, { "width", 64 }, { "height", 64 } } } } } },
        { "contextMenuEndpoint",
            { { "clickTrackingParams", "CAEQl98BIhMI" },
                { "liveChatItemContextMenuEndpoint", { { "params", "Q2g0S0dnb2FDaG9L" } } } } },
        { "id", id ? id : "" },
        { "timestampUsec", "1700000000123456" },
        { "authorExternalChannelId", "UCviewer0000000000000001" },
        { "contextMenuAccessibility", { { "accessibilityData", { { "label", "Chat actions" } } } } },
    };
    // A null id asks for a renderer without the key, which is not the same as an empty id. The
    // initializer above puts an empty string in its place, since a JSON string cannot be made from
    // a null pointer, and the key is then taken out here.
    if (!id)
        r.erase("id");
    return r;
}

Json item(const char* rendererKey, const Json& renderer) { return Json { { rendererKey, renderer } }; }

Json action(const Json& itemValue)
{
    return Json { { "clickTrackingParams", "CAEQl98BIhMI" },
        { "addChatItemAction", { { "item", itemValue }, { "clientId", "client-1" } } } };
}

// One yt-dlp line of a replay: the offset sits beside the actions.
Json replayLine(const std::vector<Json>& actions, const char* offset = "4321")
{
    // The isLive member stands after the actions on purpose for two byte edits elsewhere: one cuts
    // the line inside this key, after the whole message, and the other swaps its value for a
    // deeply nested array. Moving it to the front would change what both of them test.
    Json line = { { "replayChatItemAction", { { "actions", array(actions) } } }, { "isLive", false } };
    // A null offset leaves the key out. The default 4321 is the last part of the ids made for
    // entries without one, and some tests find "4321" in the bytes to turn it into a number or an
    // object.
    if (offset)
        line["replayChatItemAction"]["videoOffsetTimeMsec"] = offset;
    return line;
}

// The smallest whole replay line, without a line end, so that callers choose between LF, CR, CRLF
// and none. Texts are passed as C strings and therefore end at their first zero byte; a null id
// leaves the key out.
QByteArray textLine(const char* text, const char* author = "Test Viewer", const char* id = "msg-1")
{
    return dump(replayLine(
        { action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun(text) }), author, id))) }));
}

// The tooltip is written both as the tooltip and as the accessibility label. Without an icon type
// the icon member is left out, so that the role has to be found from the wording alone.
Json badge(const char* tooltip, const char* iconType = nullptr)
{
    Json renderer = { { "tooltip", tooltip },
        { "accessibility", { { "accessibilityData", { { "label", tooltip } } } } } };
    if (iconType)
        renderer["icon"] = { { "iconType", iconType } };
    return Json { { "liveChatAuthorBadgeRenderer", renderer } };
}

// Readable forms for comparing optional values.
QString show(const std::optional<QString>& v)
{
    // A present text is put in quotes, so that an absent value, shown as none, differs from a text
    // that reads "none", and an empty text differs from both.
    return v ? QStringLiteral("\"%1\"").arg(*v) : QStringLiteral("none");
}
// Lets a test pass a plain string as the expected side, so that both sides of a QCOMPARE are built
// by the same rules.
QString show(const QString& v) { return show(std::optional<QString>(v)); }
QString show(std::optional<qint64> v) { return v ? QString::number(*v) : QStringLiteral("none"); }
QString show(std::optional<ReplayFormat> v) { return v ? toString(*v) : QStringLiteral("none"); }
// A bare std::nullopt converts equally well to each of the optional overloads above, so the call
// would be ambiguous without an overload of its own.
QString show(std::nullopt_t) { return QStringLiteral("none"); }

// Every field of every message, and the counts, as one text for comparing two results.
QByteArray described(const ReplayImportResult& result)
{
    // The early-end flag is not part of this text, so a test that cares about it compares
    // endsEarly separately, as keepsTheWholeItemsBeforeACutOrDamage does. A field added to
    // ChatMessage goes unnoticed by the comparisons until it is listed here.
    QByteArray text
        = "skipped " + QByteArray::number(result.skipped) + ", format " + show(result.format).toUtf8() + "\n";
    for (const ChatMessage& m : result.messages) {
        // Absent texts are written as "-" and absent numbers as -1. The three roles are packed
        // into one number, owner 4, moderator 2 and member 1, so that an owner who is also a
        // member gives 5.
        const QStringList fields {
            m.id, m.authorName, m.authorPhotoUrl.value_or(u"-"_s), m.authorChannelId.value_or(u"-"_s), m.text,
            QString::number(m.publishedAt.micros()), QString::number(int(m.eventKind)),
            QString::number(int(m.membershipType)), m.paidAmount.value_or(u"-"_s),
            m.paidCurrency.value_or(u"-"_s), m.memberLevelName.value_or(u"-"_s),
            QString::number(m.memberMonths.value_or(-1)), QString::number(m.giftCount.value_or(-1)),
            QString::number(int(m.authorIsOwner) * 4 + int(m.authorIsModerator) * 2 + int(m.authorIsMember))
        };
        text += fields.join(u'|').toUtf8() + "\n";
    }
    return text;
}

// A replay of `count` lines of every kind the reader handles: text with runs and emoji, paid events,
// memberships, lines without an id, lines of other actions, blank and broken lines. Lines end with "\n".
QByteArray variedReplay(int count)
{
    // The kind follows from the last digit of the line number: 0 is a paid message, 1 a
    // membership, 2 an emoji text without an id, 3 broken or blank, 4 another action, and 5 to 9
    // are plain texts. Eight lines in ten therefore give a message. Several tests depend on these
    // shares, so a new kind changes their expected counts.
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray id = "id-" + n;
        switch (i % 10) {
        case 0: {
            Json paid = textRenderer(runs({ textRun("thanks") }), "Payer", id.constData());
            paid["purchaseAmountText"] = { { "simpleText", "£5.00" } };
            text += dump(replayLine({ action(item("liveChatPaidMessageRenderer", paid)) }));
            break;
        }
        case 1:
            text += dump(replayLine({ action(item("liveChatMembershipItemRenderer",
                textRenderer(runs({ textRun("hi all") }), "Member", id.constData()))) }));
            break;
        case 2:
            // These lines have no id and all read "look :wave:" by the same author, so their made
            // ids would be equal if they also shared an offset. The line number as the offset
            // keeps them apart within one replay.
            text += dump(
                replayLine({ action(item("liveChatTextMessageRenderer",
                               textRenderer(runs({ textRun("look "), emojiRun({ ":wave:", ":hello:" }) }),
                                   "Emoji fan", nullptr))) },
                    n.constData()));
            break;
        case 3:
            // Line numbers 3, 33, 63 and so on are cut off and count as skipped; the other lines
            // ending in 3 are blanks and count as nothing. In a thousand lines that is 34 broken
            // and 66 blank.
            text += i % 30 == 3 ? QByteArray("{\"replayChatItemAction\": [") : QByteArray("   ");
            break;
        case 4:
            // Valid JSON with an action that holds no chat message, so the line counts as skipped
            // although nothing in it is damaged.
            text += dump(
                replayLine({ Json { { "addLiveChatTickerItemAction", { { "item", Json::object() } } } } }));
            break;
        default:
            // The umlaut, the sharp s and the emoji take two, two and four bytes in UTF-8, so byte
            // offsets and character counts differ within these lines.
            text += textLine(("message " + n + " grüße 👋").constData(), "Test Viewer", id.constData());
            break;
        }
        text += '\n';
    }
    return text;
}

// Enough lines to be read on two threads.
const QByteArray& severalThreadsOfLines()
{
    // Built once, at the first call, and handed out by reference afterwards, as the initialization
    // of a local static runs a single time. Callers that append to it work on a copy.
    static const QByteArray text = [] {
        const QByteArray block = variedReplay(1000);
        QByteArray lines;
        // Whole blocks are added until the text has at least 17 MiB, so it ends after a complete
        // line. Ids repeat from block to block, and each repeated line is still expected to count
        // as a message of its own.
        while (lines.size() < (17 << 20))
            lines += block;
        return lines;
    }();
    return text;
}

// Enough lines ending in "\r\n" for several threads, each `length` bytes with its line end, after `lead`
// bytes of white space: large files are read in parts and probed at round sizes, so that these put a
// "\r\n" astride such places.
QByteArray crlfLinesOfLength(qsizetype length, qsizetype lead)
{
    // A lead above 1 becomes a blank line of its own: 16384 gives 16383 spaces and a line feed. A
    // lead of 1 is a single space in front of the first line, which moves all later line ends by
    // one byte.
    QByteArray text = lead > 1 ? QByteArray(lead - 1, ' ') + "\n" : QByteArray(lead, ' ');
    Json line = Json::parse(textLine("m", "Test Viewer", "ID").toStdString());
    line["filler"] = "";
    const qsizetype bare = dump(line).size();
    // With an empty filler the line has `bare` bytes, and each x adds exactly one; two more are
    // set aside for the "\r\n". The length asked for must be at least bare + 2, since a smaller
    // one would make the subtraction negative and wrap to a huge size.
    line["filler"] = std::string(size_t(length - bare - 2), 'x');
    // With a length of 1024 and a lead of 1, the first line ends at byte 1025, so its carriage
    // return is byte 1023 and its line feed byte 1024. The same holds at each further multiple of
    // 1024, and a reader that splits there sees the two halves apart.
    const QByteArray bytes = dump(line) + "\r\n";
    while (text.size() < (17 << 20))
        text += bytes;
    return text;
}

// The same lines with other line ends: "\r\n" or "\r" for every "\n".
QByteArray withLineEnds(QByteArray text, const QByteArray& ending) { return text.replace("\n", ending); }

// A text with a placeholder, "@", replaced by raw bytes that JSON writers would refuse.
QByteArray withBytes(QByteArray text, const QByteArray& bytes) { return text.replace("@", bytes); }

// simdjson's first stage over a text, and the grammar checked over the index it makes, as the reader of
// lines does; none when the first stage refuses the text or the check cannot tell.
class Indexer {
public:
    Indexer()
    {
        // The implementation that simdjson picked for this processor makes the parser, for texts
        // of up to 1 MiB. The call returns an error code in which zero means success, so a true
        // condition here is a failure.
        if (simdjson::get_active_implementation()->create_dom_parser_implementation(1 << 20, 1024, stage1_))
            qFatal("no simdjson parser");
    }
    // The returned view owns nothing: it points into the caller's text, into the index held by
    // stage1_ and into closing_. It is good until the next call on this object, which overwrites
    // the last two, and no longer than the text itself.
    std::optional<replay::IndexedText> index(const simdjson::padded_string& text)
    {
        // The capacity is tested first, because the first stage writes its index into a buffer
        // sized for that capacity. stage1 returns an error code, so a nonzero value means refusal.
        // On either way out verdict_ keeps the value it had before.
        if (text.size() > stage1_->capacity()
            || stage1_->stage1(
                reinterpret_cast<const uint8_t*>(text.data()), text.size(), simdjson::stage1_mode::regular))
            return std::nullopt;
        const size_t count = stage1_->n_structural_indexes;
        // One slot for each structural character found, and at least one in all, so that data() is
        // a usable address even when the count is zero.
        closing_.resize(std::max<size_t>(count, 1));
        // A single search over the whole text decides this, in keys and values alike. Both the
        // grammar check and the reader are told, as a text without any backslash needs no
        // unescaping.
        const bool escapes = std::memchr(text.data(), '\\', text.size()) != nullptr;
        const std::string_view view(text.data(), text.size());
        verdict_ = replay::JsonSyntax::checkIndexed(
            view, stage1_->structural_indexes.get(), count, escapes, closing_.data());
        // Both invalid and unsure end here without a view. A caller that has to tell the two apart
        // asks verdict() afterwards.
        if (verdict_ != replay::JsonSyntax::Indexed::valid)
            return std::nullopt;
        return replay::IndexedText { view, stage1_->structural_indexes.get(), count, closing_.data(),
            escapes };
    }
    // The check's verdict on the text indexed last.
    replay::JsonSyntax::Indexed verdict() const { return verdict_; }

private:
    // Owns the structural index that a returned IndexedText points into, so the Indexer has to
    // outlive the views it hands out.
    std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1_;
    // Written by checkIndexed and then read through the IndexedText. It is a member and not a
    // local of index() because the view outlives that call.
    std::vector<uint32_t> closing_;
    // Starts as unsure, so that a text refused by the first stage in a fresh Indexer counts as
    // undecided and not as invalid.
    replay::JsonSyntax::Indexed verdict_ = replay::JsonSyntax::Indexed::unsure;
};

// A function that returns a value cannot use QCOMPARE, which leaves the function by a plain
// return. Instead, any count other than one gives an empty message and a warning with the real
// counts, and the caller's own comparisons then fail.
ChatMessage single(const QByteArray& text)
{
    const ReplayImportResult result = parseExact(text);
    if (result.messages.size() != 1) {
        qWarning("expected one message, got %lld (skipped %lld)", qlonglong(result.messages.size()),
            qlonglong(result.skipped));
        return ChatMessage {};
    }
    return result.messages.first();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once per row. The class has no members, so each slot builds its own input and none depends on an
// earlier one.
class TestReplayImporter : public QObject {
    Q_OBJECT

private slots:
    void choosesTheForm_data();
    void choosesTheForm();
    void countsLinesOfAJsonLinesFile();
    void readsEveryLineEnding();
    void sameResultForEveryLineEnd_data();
    void sameResultForEveryLineEnd();
    void keepsEntriesWithBytesThatAreNotUtf8_data();
    void keepsEntriesWithBytesThatAreNotUtf8();
    void readsAFileThatIsAllLatin1();
    void keepsALeadingFeffInsideValues_data();
    void keepsALeadingFeffInsideValues();
    void linesThatAreNotJsonAreSkipped_data();
    void linesThatAreNotJsonAreSkipped();
    void linesThatAreJsonAreRead_data();
    void linesThatAreJsonAreRead();
    void readsRunsAndEmojiShortcuts_data();
    void readsRunsAndEmojiShortcuts();
    void blankTextIsSkippedButBlankPaidEventsAreKept();
    void readsAmountsAndCurrencies_data();
    void readsAmountsAndCurrencies();
    void readsMembershipWordings_data();
    void readsMembershipWordings();
    void giftAnnouncementTakesIdAndTimeBesideItsHeader();
    void takesTheFirstUsableActionOfALine();
    void valuesOfTheWrongTypeSkipTheLine_data();
    void valuesOfTheWrongTypeSkipTheLine();
    void readsAuthorAndBadges();
    void authorsSeenBeforeShowTheirLatestNameAndPhoto();
    void importedTextsStandOnTheirOwn_data();
    void importedTextsStandOnTheirOwn();
    void laterDuplicateKeysWin();
    void makesStableIdsForEntriesWithoutOne();
    void readsTimeStamps_data();
    void readsTimeStamps();
    void leavesControllerFieldsUnset();
    void readsChatDownloaderItems();
    void readsChatDownloaderAuthorsAndBadges_data();
    void readsChatDownloaderAuthorsAndBadges();
    void skipsUnusableChatDownloaderItems_data();
    void skipsUnusableChatDownloaderItems();
    void arrayDamagedBeforeItsFirstItemIsNotAList_data();
    void arrayDamagedBeforeItsFirstItemIsNotAList();
    void keepsTheWholeItemsBeforeACutOrDamage_data();
    void keepsTheWholeItemsBeforeACutOrDamage();
    void skipsEntriesOverAMebibyte_data();
    void skipsEntriesOverAMebibyte();
    void refusesJunkWithoutLineEndsInLittleMemory();
    void acceptsTextAsAString();
    void givesTheSameResultOnManyThreads();
    void readsLargeFilesInPartsInFileOrder_data();
    void readsLargeFilesInPartsInFileOrder();
    void readsALargeChatDownloaderArray();
    void importsFromAFile_data();
    void importsFromAFile();
    void reportsAFileItCannotRead();
    void stopsWhenCancelled_data();
    void stopsWhenCancelled();
    void checksJsonSyntax_data();
    void checksJsonSyntax();
    void readsALineAlikeEachWay();
};

void TestReplayImporter::choosesTheForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<std::optional<ReplayFormat>>("format");

    // The rows show how the form is chosen from the first character that is not blank: a bracket
    // means an array, and anything else means lines. Text that is nothing but blanks, a
    // non-breaking space and a byte-order mark included, has no form and no skipped entry.
    const std::optional<ReplayFormat> none;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << none;
    QTest::newRow("white space only") << QByteArray(" \t\r\n \xc2\xa0 \n") << 0 << 0 << none;
    QTest::newRow("byte-order mark only") << QByteArray("\xef\xbb\xbf") << 0 << 0 << none;
    // The first item is cut off before it is whole, so the text is not taken for a list at all:
    // one skipped entry and no format.
    QTest::newRow("[ but not JSON") << QByteArray("[{\"message\": \"hi\"") << 0 << 1 << none;
    // Numbers are whole items, only not usable ones. The text is therefore a list, and each of the
    // two items counts as skipped.
    QTest::newRow("[1, 2]") << QByteArray("[1, 2]") << 0 << 2 << std::optional(ReplayFormat::chatDownloader);
    QTest::newRow("empty array after blanks")
        << QByteArray("\n  []  \n") << 0 << 0 << std::optional(ReplayFormat::chatDownloader);
    QTest::newRow("array after a byte-order mark") << QByteArray("\xef\xbb\xbf[{\"message\": \"hi\"}]") << 1
                                                   << 0 << std::optional(ReplayFormat::chatDownloader);
    // No item stands before the stray text, so nothing shows that this was a list, and the whole
    // text counts as one damaged entry. With items in front, as in "[1, 2] x" further down, the
    // format is kept.
    QTest::newRow("array with text after it") << QByteArray("[] x") << 0 << 1 << none;
    QTest::newRow("two arrays") << QByteArray("[][]") << 0 << 1 << none;
    // JSON allows just space, tab, line feed and carriage return between values. The non-breaking
    // space counts as blank around a line, but after an array it is stray text.
    QTest::newRow("array followed by non-breaking space") << QByteArray("[]\xc2\xa0") << 0 << 1 << none;
    // An object on its own is read as a file with one line. It is valid JSON but holds no replay
    // action, so the form is known while the line is skipped.
    QTest::newRow("object instead of lines")
        << QByteArray("{\"a\": 1}") << 0 << 1 << std::optional(ReplayFormat::ytDlp);
    QTest::newRow("a number line") << QByteArray("42\n") << 0 << 1 << std::optional(ReplayFormat::ytDlp);
    QTest::newRow("line after a byte-order mark")
        << (QByteArray("\xef\xbb\xbf") + textLine("hi")) << 1 << 0 << std::optional(ReplayFormat::ytDlp);
}

void TestReplayImporter::choosesTheForm()
{
    QFETCH(QByteArray, text);
    QFETCH(int, messages);
    QFETCH(int, skipped);
    QFETCH(std::optional<ReplayFormat>, format);

    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), messages);
    // Emptiness follows from the messages alone: a result with skipped entries and no messages is
    // still empty.
    QCOMPARE(result.isEmpty(), messages == 0);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(show(result.format), show(format));
}

void TestReplayImporter::countsLinesOfAJsonLinesFile()
{
    QByteArray text;
    // Ten good lines are mixed with three others: blanks after the fourth, a cut-off object after
    // the seventh and an empty line after the ninth. Of these only the cut-off one counts as
    // skipped.
    for (int i = 0; i < 10; ++i) {
        text += textLine(QByteArray("message ").append(QByteArray::number(i)).constData(), "Test Viewer",
                    QByteArray("id-").append(QByteArray::number(i)).constData())
            + '\n';
        if (i == 3)
            text += "   \n";
        if (i == 6)
            text += "{\"replayChatItemAction\": {\"actions\": [\n"; // cut off
        if (i == 8)
            text += "\n";
    }
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), 10);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(show(result.format), show(std::optional(ReplayFormat::ytDlp)));
    QCOMPARE(result.messages.first().text, QStringLiteral("message 0"));
    // The last line comes after the damaged one, so its presence shows that reading goes on with
    // the next line end and keeps the order of the file.
    QCOMPARE(result.messages.last().id, QStringLiteral("id-9"));
    QCOMPARE(toString(*result.format), QStringLiteral("ReplayFormat.ytDlp"));
    QCOMPARE(toString(ReplayFormat::chatDownloader), QStringLiteral("ReplayFormat.chatDownloader"));
}

void TestReplayImporter::readsEveryLineEnding()
{
    // Short lines at the very end exercise the copy made for simdjson's padding; no trailing newline.
    const QByteArray text = textLine("one", "A", "1") + "\r\n" + textLine("two", "A", "2") + "\r"
        + textLine("three", "A", "3") + "\n\r\n" + "{}\r\n" + "[]\n" + textLine("four", "A", "4");
    const ReplayImportResult result = parseExact(text);
    // Lone LF, lone CR and CRLF each end a line, and the mixed run in the middle adds blank lines
    // that count as nothing. The two skipped entries are "{}" and "[]", valid JSON without a chat
    // action. The brackets do not switch to the array form, which is decided at the start of the
    // text.
    QCOMPARE(result.count(), 4);
    QCOMPARE(result.skipped, 2);
    QStringList texts;
    for (const ChatMessage& m : result.messages)
        texts << m.text;
    QCOMPARE(texts, QStringList({ "one", "two", "three", "four" }));
}

void TestReplayImporter::sameResultForEveryLineEnd_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("CRLF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
}

void TestReplayImporter::sameResultForEveryLineEnd()
{
    QFETCH(QByteArray, ending);
    const QByteArray lf = variedReplay(1000);
    const ReplayImportResult expected = parseExact(lf);
    // Eight of every ten lines in variedReplay give a message, hence 800 of 1000.
    QCOMPARE(expected.count(), 800);
    QCOMPARE(expected.skipped, 134); // 34 broken lines, 100 that hold no chat message
    const ReplayImportResult result = parseExact(withLineEnds(lf, ending));
    QCOMPARE(described(result), described(expected));
    // Without a line end after the last line as well.
    QByteArray cut = withLineEnds(lf, ending);
    // For CRLF both bytes go. The line left open is number 999, a plain text message, so dropping
    // an unfinished last line would lower the count and be noticed.
    cut.chop(ending.size());
    QCOMPARE(described(parseExact(cut)), described(expected));
}

void TestReplayImporter::keepsEntriesWithBytesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("messageText");
    QTest::addColumn<QString>("authorName");

    // U+FFFD is the character that UTF-8 decoding puts where bytes make no sense. The entries are
    // expected to be kept with this mark instead of being skipped.
    const QString fffd(QChar(0xfffd));
    // The placeholder stands in both the message and the author, so one call to withBytes damages
    // the two fields together, and each row checks two decodings.
    const QByteArray line = textLine("caf@ ok", "Z@e");
    QTest::newRow("Latin-1 byte in the text and the name") << withBytes(line, "\xe9") << "caf" + fffd + " ok"
                                                           << "Z" + fffd + "e";
    // How many U+FFFD a cut-off sequence gives is the decoder's choice: only the whole-file decoding below
    // is compared.
    QTest::newRow("cut-off sequence") << withBytes(line, "\xe2\x82") << QString() << QString();
    QTest::newRow("stray continuation byte") << withBytes(line, "\x80") << "caf" + fffd + " ok"
                                             << "Z" + fffd + "e";

    // Here the damage goes into a member that gives no field, so the message and the name must
    // come out without any replacement mark.
    Json tracked = textRenderer(runs({ textRun("hello") }));
    tracked["trackingParams"] = "CAE@Q";
    const QByteArray unread
        = withBytes(dump(replayLine({ action(item("liveChatTextMessageRenderer", tracked)) })), "\xff\xfe");
    QTest::newRow("bytes in a member that is not read") << unread << "hello"
                                                        << "Test Viewer";
    // Three damaged lines, ended by a line feed, a carriage return and the end of the text, to
    // show that line ends are still found between bytes that are not UTF-8.
    QTest::newRow("every line damaged") << (unread + "\n" + unread + "\r" + unread) << "hello"
                                        << "Test Viewer";

    // The literal is split after \xe9 because a hexadecimal escape takes in all hex digits that
    // follow, and the next letter, e, is one of them.
    QTest::newRow("array item, in the message") << QByteArray(
        "[{\"message\": \"caf\xe9 ok\", \"author\": {\"name\": \"Z\xe9"
        "e\"}}]") << "caf" + fffd + " ok"
                                                << "Z" + fffd + "e";
    // The first item holds the bad byte in an unread member and the second is clean UTF-8. Both
    // must give the same message, as the test compares each one with the row.
    QTest::newRow("array item, in a member that is not read") << QByteArray(
        "[{\"message\": \"hello\", \"x\": \"\xff\", \"author\": {\"name\": \"A\"}}, {\"message\": \"hello\", "
        "\"author\": {\"name\": \"A\"}}]") << "hello"
                                                              << "A";
}

void TestReplayImporter::keepsEntriesWithBytesThatAreNotUtf8()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, messageText);
    QFETCH(QString, authorName);
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.skipped, 0);
    QVERIFY(result.count() >= 1);
    for (const ChatMessage& m : result.messages) {
        // A null string marks a row whose exact text is left open. The literals in the other rows
        // are never null, not even an empty one, so they are compared.
        if (!messageText.isNull()) {
            QCOMPARE(m.text, messageText);
            QCOMPARE(m.authorName, authorName);
        }
    }
    // The same as decoding the whole file first, as the text entry point does.
    QCOMPARE(described(result), described(ReplayImporter::parse(QString::fromUtf8(text))));
}

void TestReplayImporter::readsAFileThatIsAllLatin1()
{
    // What an editor saving in Latin-1 makes of a replay: every line with accented letters is not UTF-8.
    QByteArray text;
    for (int i = 0; i < 300; ++i) {
        const QByteArray id = "l1-" + QByteArray::number(i);
        text += withBytes(textLine("gr@e caf@", "Zo@", id.constData()), i % 2 ? "\xfc\xdf" : "\xe9") + "\r\n";
    }
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.count(), 300);
    const QString one(QChar(0xfffd));
    const QString two = one + one;
    QCOMPARE(result.messages[0].text, "gr" + one + "e caf" + one);
    QCOMPARE(result.messages[0].authorName, "Zo" + one);
    QCOMPARE(result.messages[1].text, "gr" + two + "e caf" + two);
    QCOMPARE(result.messages[299].id, QStringLiteral("l1-299"));
}

void TestReplayImporter::keepsALeadingFeffInsideValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("messageText");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("authorName");

    // Qt's decoding from UTF-8 drops a byte-order mark at the very start of the bytes it is given.
    // A value decoded by itself could lose a real first character that way, so the rows begin
    // texts, ids and names with U+FEFF.
    const QString feff(QChar(0xfeff));
    QTest::newRow("yt-dlp, as UTF-8")
        << textLine("\xef\xbb\xbfhi", "A", "\xef\xbb\xbfid-1") << feff + "hi" << feff + "id-1"
        << "A";
    // With two marks in front, dropping just one would still leave a text that begins with U+FEFF.
    // The row therefore expects both.
    QTest::newRow("yt-dlp, twice") << textLine("\xef\xbb\xbf\xef\xbb\xbfhi", "A", "x") << feff + feff + "hi"
                                   << "x"
                                   << "A";
    // The placeholders become the six characters of a JSON escape, so U+FEFF comes from unescaping
    // here and not from the bytes of the file.
    QTest::newRow("yt-dlp, escaped") << QByteArray(textLine("@hi", "A", "@id-1")).replace("@", "\\ufeff")
                                     << feff + "hi" << feff + "id-1"
                                     << "A";
    // The first mark belongs to the file and is dropped, while the second is part of the message
    // and stays. A reader must not strip marks wherever it meets them.
    QTest::newRow("yt-dlp, after a byte-order mark of the file")
        << ("\xef\xbb\xbf" + textLine("\xef\xbb\xbfhi", "A", "x")) << feff + "hi"
        << "x"
        << "A";
    // The message is trimmed there, and U+FEFF counts as white space; the name and the id are kept as
    // written.
    QTest::newRow("chat-downloader") << QByteArray(
        "[{\"message\": \"hi\", \"message_id\": \"\xef\xbb\xbfid-1\", \"author\": {\"name\": "
        "\"\xef\xbb\xbf"
        "A\"}}]") << "hi" << feff + "id-1"
                                     << feff + "A";
}

void TestReplayImporter::keepsALeadingFeffInsideValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, messageText);
    QFETCH(QString, id);
    QFETCH(QString, authorName);
    const ChatMessage m = single(text);
    QCOMPARE(m.text, messageText);
    QCOMPARE(m.id, id);
    QCOMPARE(m.authorName, authorName);
    // Written and read back, the message is the same.
    const ChatMessage reread = ChatMessage::fromJson(Json::parse(m.toJson().dump()));
    QCOMPARE(reread.text, messageText);
    QCOMPARE(reread.id, id);
    QCOMPARE(reread.authorName, authorName);
}

void TestReplayImporter::linesThatAreNotJsonAreSkipped_data()
{
    QTest::addColumn<QByteArray>("line");

    // Each fault sits in a member that no message field is read from, where on-demand parsing alone
    // would not look.
    const QByteArray good = textLine("hi");
    // Drops the closing brace of the line, adds one more member holding the given text and closes
    // the line again. The message before it stays whole, so a skipped line can only be due to the
    // added text.
    auto withTail = [&](const char* member) {
        QByteArray line = good;
        line.chop(1);
        return line + ", \"junk\": " + member + "}";
    };
    QTest::newRow("trailing comma in object") << withTail("{\"a\": 1,}");
    QTest::newRow("trailing comma in array") << withTail("[1, 2,]");
    QTest::newRow("missing comma") << withTail("[1 2]");
    QTest::newRow("missing colon") << withTail("{\"a\" 1}");
    QTest::newRow("bad literal") << withTail("tru");
    QTest::newRow("literal with tail") << withTail("nullx");
    QTest::newRow("leading zero") << withTail("01");
    QTest::newRow("bare minus") << withTail("-");
    QTest::newRow("fraction without digits") << withTail("1.");
    QTest::newRow("exponent without digits") << withTail("1e+");
    QTest::newRow("plus sign") << withTail("+1");
    QTest::newRow("bad escape") << withTail("\"a\\qb\"");
    QTest::newRow("short unicode escape") << withTail("\"\\u12G4\"");
    QTest::newRow("bad escape in a key") << withTail("{\"k\\x\": 1}");
    // JSON requires characters below U+0020 to be escaped inside a string. The C++ escape here
    // puts a raw tab into the line.
    QTest::newRow("control character in a string") << withTail("\"a\tb\"");
    QTest::newRow("single quotes") << withTail("'a'");
    QTest::newRow("unclosed string") << withTail("\"abc");
    // From here on the fault lies outside the members: something follows a complete object, or the
    // object does not end. A reader that stopped at the end of the first value would accept the
    // first two of these rows.
    QTest::newRow("extra closing brace") << (good + "}");
    QTest::newRow("second document") << (good + " {}");
    // Not a space but three bytes that are not UTF-8: decoded, they make the line start with U+FFFD.
    QTest::newRow("space written in too many bytes") << ("\xe0\x80\xa0" + good);

    // Keeps three bytes of the key, the quote and the letters i and s. The message has been read
    // in full by then, yet the line must not count, because its string and its outer object never
    // close.
    QTest::newRow("truncated after the message") << good.left(good.indexOf("\"isLive\"") + 3);
}

void TestReplayImporter::linesThatAreNotJsonAreSkipped()
{
    QFETCH(QByteArray, line);
    // A second parser confirms that the fixture is broken. Without this, a row with a mistake in
    // it could fail or pass for a reason that has nothing to do with its name.
    QVERIFY2(!Json::accept(line.toStdString()), "the fixture should not be JSON");
    // Good lines before and after show that the damage stays within its own line: both are kept
    // and exactly one entry is skipped.
    const ReplayImportResult result
        = parseExact(textLine("before", "A", "b") + "\n" + line + "\n" + textLine("after", "A", "a"));
    QCOMPARE(result.count(), 2);
    QCOMPARE(result.skipped, 1);
}

void TestReplayImporter::linesThatAreJsonAreRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");

    const QByteArray good = textLine("hi");
    // Mirrors the helper of the test before it, but the added member is valid JSON that gives no
    // field, so the line must still be read.
    auto withTail = [&](const char* member) {
        QByteArray line = good;
        line.chop(1);
        return line + ", \"extra\": " + member + "}";
    };
    QTest::newRow("plain") << good << "hi";
    QTest::newRow("every kind of value")
        << withTail("[null, true, false, 0, -0.5e-3, 1E+2, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\", {}, []]")
        << "hi";
    // The grammar sets no limit on the size of a number. As this member is never converted, a
    // value that fits neither an integer nor a double must not cost the line.
    QTest::newRow("integer beyond 64 bits") << withTail("123456789012345678901234567890") << "hi";
    QTest::newRow("number beyond a double") << withTail("77e7777") << "hi";
    QTest::newRow("lone surrogate escape elsewhere") << withTail("\"\\ud83d\"") << "hi";
    QTest::newRow("invalid UTF-8 elsewhere") << withTail("\"\xff\xfe\"") << "hi";
    // The bytes are a non-breaking space, an ideographic space and a byte-order mark. Blanks of
    // this kind are trimmed around a line although JSON itself does not allow them there.
    QTest::newRow("blanks around the line") << ("\t \xc2\xa0" + good + " \xe3\x80\x80\xef\xbb\xbf") << "hi";
    QTest::newRow("pretty printed inside") << QByteArray(
        "{ \"replayChatItemAction\" : { \"actions\" : [ { \"addChatItemAction\" : { \"item\" : "
        "{ \"liveChatTextMessageRenderer\" : { \"message\" : { \"simpleText\" : \"spaced\" } , "
        "\"id\" : \"x\" } } } } ] } }") << "spaced";
    QTest::newRow("escaped keys and text")
        << QByteArray("{\"replayChatItemAction\": {\"act\\u0069ons\": [{\"addChatItemAction\": {\"item\": "
                      "{\"liveChatTextMessageRenderer\": {\"message\": {\"runs\": [{\"text\": "
                      "\"caf\\u00e9 \\ud83d\\ude00 \\ud83d!\"}]}, \"id\": \"x\"}}}}]}}")
        << QStringView(u"café 😀 \xd83d!").toString();
    QTest::newRow("UTF-8 text") << textLine("grüße 👋 日本") << QStringView(u"grüße 👋 日本").toString();
    // Nothing reads recursively, so no depth is too deep.
    QTest::newRow("deep nesting elsewhere")
        << withTail((QByteArray(200000, '[') + QByteArray(200000, ']')).constData()) << "hi";
    // The nesting adds 600,001 bytes: 100,000 times the five bytes of the opening, one digit and
    // 100,000 closing braces. That keeps the line below the limit of one mebibyte, above which it
    // would be skipped for its length.
    QTest::newRow("deep objects elsewhere")
        << withTail((QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray(100000, '}')).constData())
        << "hi";
}

void TestReplayImporter::linesThatAreJsonAreRead()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    const ReplayImportResult result = parseExact(line);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.messages.first().text, text);
}

void TestReplayImporter::readsRunsAndEmojiShortcuts_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");

    auto m = [](const Json& message) { return dump(message); };
    // An emoji run may list several shortcuts, and only the first goes into the text.
    QTest::newRow("emoji only") << m(runs({ emojiRun({ ":wave:", ":hello:" }) })) << ":wave:";
    QTest::newRow("text and emoji") << m(runs({ textRun("hi "), emojiRun({ ":wave:" }), textRun(" there") }))
                                    << "hi :wave: there";
    // Where both forms are present, simpleText is taken and the runs are not read, whatever their
    // order in the object.
    QTest::newRow("simple text wins over runs")
        << m(Json { { "runs", { textRun("runs") } }, { "simpleText", "simple" } }) << "simple";
    // A simpleText that is not a string counts as absent, so the runs are used after all and the
    // line is not lost.
    QTest::newRow("simple text that is not text")
        << m(Json { { "simpleText", 5 }, { "runs", { textRun("runs") } } }) << "runs";
    QTest::newRow("plain string") << m(Json("as is")) << "as is";
    // Each of the first five runs gives nothing in a different way: not an object, an empty text,
    // no shortcuts, an emoji that is not an object, and a text that is a number. None of them
    // harms the run after them.
    QTest::newRow("runs that give nothing are left out")
        << m(runs({ 7, textRun(""), Json { { "emoji", { { "shortcuts", Json::array() } } } },
               Json { { "emoji", "x" } }, Json { { "text", 3 } }, textRun("end") }))
        << "end";
    // A run gives one piece of text at most. Its own text comes first, and the emoji is looked at
    // when there is none.
    QTest::newRow("text before the emoji of the same run")
        << m(runs({ Json { { "text", "t" }, { "emoji", { { "shortcuts", { ":e:" } } } } } })) << "t";
    // A number among the shortcuts is written out as text, so 42 becomes "42".
    QTest::newRow("a shortcut that is a number")
        << m(runs({ Json { { "emoji", { { "shortcuts", { 42 } } } } } })) << "42";
    QTest::newRow("message that is a number") << m(Json(12)) << "";
}

void TestReplayImporter::readsRunsAndEmojiShortcuts()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    const Json renderer = textRenderer(Json::parse(message.toStdString()));
    // The renderer is a paid one because a paid event is kept even when its text is blank. As an
    // ordinary text message, the row that expects an empty text would be skipped and there would
    // be nothing to compare.
    const ReplayImportResult result
        = parseExact(dump(replayLine({ action(item("liveChatPaidMessageRenderer", renderer)) })));
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.messages.first().text, text);
}

void TestReplayImporter::blankTextIsSkippedButBlankPaidEventsAreKept()
{
    Json paid = textRenderer(runs({ textRun("  ") }), "Test Viewer", "paid-1");
    paid["purchaseAmountText"] = { { "simpleText", "£5.00" } };
    Json noMessage = textRenderer(runs({}), "Test Viewer", "paid-2");
    // Taking the key out altogether differs from blank runs: here there is no message member at
    // all, and the event is kept for its amount with an empty text.
    noMessage.erase("message");
    noMessage["purchaseAmountText"] = { { "simpleText", "£2.00" } };
    // Four lines: two ordinary messages made of blanks, one of them of an em space and a
    // non-breaking space, and two paid events. The blank ordinary ones are the two skipped
    // entries.
    const QByteArray text = textLine(" \t ") + "\n" + textLine("\xe2\x80\x83\xc2\xa0") + "\n"
        + dump(replayLine({ action(item("liveChatPaidMessageRenderer", paid)) })) + "\n"
        + dump(replayLine({ action(item("liveChatPaidMessageRenderer", noMessage)) })) + "\n";

    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.skipped, 2);
    QCOMPARE(result.count(), 2);
    QCOMPARE(result.messages[0].eventKind, ChatEventKind::superChat);
    QCOMPARE(result.messages[0].text, QStringLiteral("  ")); // kept untrimmed
    QCOMPARE(show(result.messages[0].paidAmount), show(QStringLiteral("£5.00")));
    QCOMPARE(result.messages[1].text, QString());
    QCOMPARE(show(result.messages[1].paidAmount), show(QStringLiteral("£2.00")));
}

void TestReplayImporter::readsAmountsAndCurrencies_data()
{
    QTest::addColumn<QByteArray>("rendererKey");
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<std::optional<QString>>("paidAmount");
    QTest::addColumn<std::optional<QString>>("paidCurrency");

    const QByteArray chat = "liveChatPaidMessageRenderer";
    const QByteArray sticker = "liveChatPaidStickerRenderer";
    const std::optional<QString> none;
    QTest::newRow("pounds") << chat << QByteArray(R"({"simpleText": "£5.00"})")
                            << std::optional<QString>("£5.00") << std::optional<QString>("GBP");
    // A dollar sign alone is shared by several currencies, so the amount is kept as written and
    // the currency stays unset. With letters in front, as in CA$10.00 below, the currency is
    // known.
    QTest::newRow("bare dollar") << chat << QByteArray(R"({"simpleText": "$5.00"})")
                                 << std::optional<QString>("$5.00") << none;
    // The runs are joined first and trimmed afterwards: " 1.234,56 " and "€ " give " 1.234,56 € ",
    // and the space between number and sign survives. The number itself is not converted.
    QTest::newRow("trimmed, from runs")
        << sticker << QByteArray(R"({"runs": [{"text": " 1.234,56 "}, {"text": "€ "}]})")
        << std::optional<QString>("1.234,56 €") << std::optional<QString>("EUR");
    QTest::newRow("code word") << sticker << QByteArray(R"({"simpleText": "CA$10.00"})")
                               << std::optional<QString>("CA$10.00") << std::optional<QString>("CAD");
    // An amount of nothing but blanks counts as no amount, so there is no empty string to mistake
    // for a real one.
    QTest::newRow("blank amount") << chat << QByteArray(R"({"simpleText": "  "})") << none << none;
    // Whether an amount is read depends on the renderer's key and not on the presence of
    // purchaseAmountText.
    QTest::newRow("amount of a text message is not read")
        << QByteArray("liveChatTextMessageRenderer") << QByteArray(R"({"simpleText": "£5.00"})") << none
        << none;
}

void TestReplayImporter::readsAmountsAndCurrencies()
{
    QFETCH(QByteArray, rendererKey);
    QFETCH(QByteArray, amount);
    QFETCH(std::optional<QString>, paidAmount);
    QFETCH(std::optional<QString>, paidCurrency);
    Json renderer = textRenderer(runs({ textRun("thanks") }));
    renderer["purchaseAmountText"] = Json::parse(amount.toStdString());
    const ChatMessage m = single(dump(replayLine({ action(item(rendererKey.constData(), renderer)) })));
    QCOMPARE(show(m.paidAmount), show(paidAmount));
    QCOMPARE(show(m.paidCurrency), show(paidCurrency));
    // The import stops at the amount as written and its currency code. These three fields stay
    // empty even when both are known.
    QVERIFY(!m.paidAmountGbp && !m.paidGbpValue && !m.paidTier);
}

void TestReplayImporter::readsMembershipWordings_data()
{
    QTest::addColumn<QByteArray>("members"); // extra members of the membership renderer, as JSON
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("levelName");
    QTest::addColumn<std::optional<qint64>>("months");
    QTest::addColumn<std::optional<qint64>>("giftCount");

    const std::optional<QString> noName;
    const std::optional<qint64> noNumber;
    // The raw strings use the delimiter j where the wording ends in a parenthesis followed by a
    // quote, since )" would end an ordinary raw string too early. The level is the text in
    // parentheses and the months are the number before the word.
    QTest::newRow("milestone with level")
        << QByteArray(R"j({"headerSubtext": {"simpleText": "Member for 6 months (Gold)"}})j")
        << int(MembershipType::milestone) << "Member for 6 months (Gold)" << std::optional<QString>("Gold")
        << std::optional<qint64>(6) << noNumber;
    // The wording makes the author a new member, but the level is taken from parentheses alone.
    // The name Gold in the sentence therefore does not become a level.
    QTest::newRow("welcome from runs")
        << QByteArray(
               R"({"headerSubtext": {"runs": [{"text": "Welcome to "}, {"text": "Gold"}, {"text": "!"}]}})")
        << int(MembershipType::newMember) << "Welcome to Gold!" << noName << noNumber << noNumber;
    // A blank header gives way to the primary text. The message keeps that text with its outer
    // spaces, while the level is trimmed: "( Silver )" gives "Silver".
    QTest::newRow("blank header, primary text") << QByteArray(
        R"({"headerSubtext": {"simpleText": " "}, "primaryText": {"simpleText": "  New member ( Silver ) "}})")
                                                << int(MembershipType::newMember)
                                                << "  New member ( Silver ) "
                                                << std::optional<QString>("Silver") << noNumber << noNumber;
    // Without any heading the message itself serves as the wording. The word for months is found
    // in capitals too, which gives 12.
    QTest::newRow("message text as the wording")
        << QByteArray(R"({"message": {"simpleText": "12 MONTHS already"}})") << int(MembershipType::milestone)
        << "12 MONTHS already" << noName << std::optional<qint64>(12) << noNumber;
    // When nothing gives a wording, the text is the fixed word "Membership", so the event is kept
    // and not dropped as blank.
    QTest::newRow("no wording") << QByteArray("{}") << int(MembershipType::unknown) << "Membership" << noName
                                << noNumber << noNumber;
    // Empty parentheses are passed over and the next pair is tried, so the level is "x" and not an
    // empty name.
    QTest::newRow("other wording") << QByteArray(R"j({"headerSubtext": {"simpleText": "Thanks () (x)"}})j")
                                   << int(MembershipType::unknown) << "Thanks () (x)"
                                   << std::optional<QString>("x") << noNumber << noNumber;
    // The wording alone makes this a milestone. The number has twenty digits and does not fit 64
    // bits, so the months are left out instead of being cut down or wrapped.
    QTest::newRow("number too large for an integer")
        << QByteArray(R"({"headerSubtext": {"simpleText": "Member for 99999999999999999999 months"}})")
        << int(MembershipType::milestone) << "Member for 99999999999999999999 months" << noName << noNumber
        << noNumber;
}

void TestReplayImporter::readsMembershipWordings()
{
    QFETCH(QByteArray, members);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, levelName);
    QFETCH(std::optional<qint64>, months);
    QFETCH(std::optional<qint64>, giftCount);

    Json renderer = textRenderer(runs({}));
    renderer.erase("message");
    // Merges the members of the row into a renderer whose own message was just removed, so that
    // the wording comes from the row and from nowhere else.
    renderer.update(Json::parse(members.toStdString()));
    const ChatMessage m
        = single(dump(replayLine({ action(item("liveChatMembershipItemRenderer", renderer)) })));
    QCOMPARE(m.eventKind, ChatEventKind::membership);
    QCOMPARE(int(m.membershipType), type);
    QCOMPARE(m.text, text);
    QCOMPARE(show(m.memberLevelName), show(levelName));
    QCOMPARE(show(m.memberMonths), show(months));
    QCOMPARE(show(m.giftCount), show(giftCount));
    // A membership event marks its author as a member by itself. No badge is present in any of
    // these rows.
    QVERIFY(m.authorIsMember);
}

void TestReplayImporter::giftAnnouncementTakesIdAndTimeBesideItsHeader()
{
    // The header of a gift carries the author's name and the wording, while the id, the time and
    // the channel id stand beside it. They are removed from the header here, so the values
    // expected below can only come from the announcement around it.
    Json header = textRenderer(runs({}), "Test Gifter", nullptr);
    header.erase("message");
    header.erase("timestampUsec");
    header.erase("authorExternalChannelId");
    // The count is split off into a run of its own, so the 5 is found only if the runs are joined
    // before the wording is searched.
    header["primaryText"] = runs({ textRun("Gifted "), textRun("5"), textRun(" memberships") });
    const Json announcement = { { "id", "gift-1" }, { "timestampUsec", "1700000000000001" },
        { "authorExternalChannelId", "UCgifter000000000000001" },
        { "header", { { "liveChatSponsorshipsHeaderRenderer", header } } } };
    const ChatMessage m = single(dump(
        replayLine({ action(item("liveChatSponsorshipsGiftPurchaseAnnouncementRenderer", announcement)) })));
    QCOMPARE(m.membershipType, MembershipType::gift);
    QCOMPARE(show(m.giftCount), show(qint64(5)));
    QCOMPARE(m.text, QStringLiteral("Gifted 5 memberships"));
    QCOMPARE(m.authorName, QStringLiteral("Test Gifter"));
    QCOMPARE(m.id, QStringLiteral("gift-1"));
    QCOMPARE(m.publishedAt.micros(), 1700000000000001);
    QCOMPARE(show(m.authorChannelId), show(QStringLiteral("UCgifter000000000000001")));

    // What the header itself holds comes first; without a header renderer the action gives nothing.
    Json own = announcement;
    // Now both places hold an id, gift-1 outside and header-id inside, and the inner one is
    // expected.
    own["header"]["liveChatSponsorshipsHeaderRenderer"]["id"] = "header-id";
    QCOMPARE(single(dump(replayLine(
                        { action(item("liveChatSponsorshipsGiftPurchaseAnnouncementRenderer", own)) })))
                 .id,
        QStringLiteral("header-id"));
    // An announcement without the header it needs is an action that gives nothing. Unlike a value
    // of the wrong type it does not damage the line, so the following action is still tried.
    Json headless = announcement;
    headless["header"] = { { "somethingElse", Json::object() } };
    const ReplayImportResult result = parseExact(
        dump(replayLine({ action(item("liveChatSponsorshipsGiftPurchaseAnnouncementRenderer", headless)),
            action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun("next") })))) })));
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.messages.first().text, QStringLiteral("next"));
}

void TestReplayImporter::takesTheFirstUsableActionOfALine()
{
    const Json first
        = action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun("first") }), "A", "1")));
    const Json second
        = action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun("second") }), "A", "2")));
    const Json blank
        = action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun(" ") }), "A", "0")));
    const Json removal = Json { { "markChatItemAsDeletedAction", { { "targetItemId", "x" } } } };
    const Json unknownRenderer
        = action(item("liveChatViewerEngagementMessageRenderer", textRenderer(runs({ textRun("info") }))));

    // One line gives one message at most: the second action is usable as well, yet single()
    // accepts no more than one result.
    const ChatMessage m = single(dump(replayLine({ first, second })));
    QCOMPARE(m.id, QStringLiteral("1"));
    // The four entries before the usable one fail in different ways: another kind of action, a
    // bare number, a renderer key that is not read, and a blank text. Each is passed over and the
    // search goes on.
    QCOMPARE(
        single(dump(replayLine({ removal, 5, unknownRenderer, blank, second }))).id, QStringLiteral("2"));

    // A later action is not read, so a value of the wrong type in it does no harm.
    Json damaged = second;
    damaged["addChatItemAction"]["item"]["liveChatTextMessageRenderer"]["id"] = 7;
    QCOMPARE(single(dump(replayLine({ first, damaged }))).id, QStringLiteral("1"));

    // A line whose actions give nothing is skipped.
    const ReplayImportResult none = parseExact(dump(replayLine({ removal, blank })));
    QCOMPARE(none.count(), 0);
    QCOMPARE(none.skipped, 1);

    // The earliest renderer key of the table wins within one item, whatever the order in the file.
    Json both = { { "liveChatPaidMessageRenderer", textRenderer(runs({ textRun("paid") }), "A", "p") },
        { "liveChatTextMessageRenderer", textRenderer(runs({ textRun("text") }), "A", "t") } };
    QCOMPARE(single(dump(replayLine({ action(both) }))).eventKind, ChatEventKind::text);
    // A null renderer counts as absent.
    both["liveChatTextMessageRenderer"] = nullptr;
    QCOMPARE(single(dump(replayLine({ action(both) }))).eventKind, ChatEventKind::superChat);
}

void TestReplayImporter::valuesOfTheWrongTypeSkipTheLine_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("skipped");

    // Ids, channel ids, time stamps and badge tooltips must be strings where they are present, and
    // any other type costs the whole line. A null counts as absent, and a member of an unexpected
    // shape, such as a photo that is an array, is read as if it were not there.
    QTest::newRow("id as a number") << QByteArray("id") << QByteArray("5") << true;
    QTest::newRow("channel id as a number")
        << QByteArray("authorExternalChannelId") << QByteArray("5") << true;
    // The number is refused although its value would be a good time. The array form differs here:
    // readsChatDownloaderItems expects an integer time stamp to be read.
    QTest::newRow("time stamp as a number")
        << QByteArray("timestampUsec") << QByteArray("1700000000000000") << true;
    QTest::newRow("badge tooltip as a number")
        << QByteArray("authorBadges") << QByteArray(R"([{"liveChatAuthorBadgeRenderer": {"tooltip": 1}}])")
        << true;
    QTest::newRow("null id") << QByteArray("id") << QByteArray("null") << false;
    QTest::newRow("photo of another shape") << QByteArray("authorPhoto") << QByteArray("[1]") << false;
    QTest::newRow("badges of another shape")
        << QByteArray("authorBadges") << QByteArray(R"({"a": 1})") << false;
    QTest::newRow("badge icon of another shape")
        << QByteArray("authorBadges") << QByteArray(R"([{"liveChatAuthorBadgeRenderer": {"icon": "x"}}, 3])")
        << false;
    QTest::newRow("author name as a number") << QByteArray("authorName") << QByteArray("5") << false;
}

void TestReplayImporter::valuesOfTheWrongTypeSkipTheLine()
{
    QFETCH(QByteArray, member);
    QFETCH(QByteArray, value);
    QFETCH(bool, skipped);
    Json renderer = textRenderer(runs({ textRun("hello") }));
    // The builder's own value is replaced where the key exists, and otherwise the key is added, as
    // for authorBadges, which textRenderer does not write.
    renderer[member.toStdString()] = Json::parse(value.toStdString());
    const ReplayImportResult result
        = parseExact(dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })));
    QCOMPARE(result.skipped, skipped ? 1 : 0);
    QCOMPARE(result.count(), skipped ? 0 : 1);

    // A renderer that is not an object damages the line, even when a later action would do.
    const ReplayImportResult notObject
        = parseExact(dump(replayLine({ action(item("liveChatTextMessageRenderer", "x")),
            action(item("liveChatTextMessageRenderer", textRenderer(runs({ textRun("later") })))) })));
    QCOMPARE(notObject.count(), 0);
    QCOMPARE(notObject.skipped, 1);
}

void TestReplayImporter::readsAuthorAndBadges()
{
    // The name has spaces in front and a non-breaking space at the end, and all of them must be
    // trimmed.
    Json renderer = textRenderer(runs({ textRun("hello") }), "  Test Viewer \xc2\xa0");
    // Three ways to state a role: an icon type with a tooltip, a tooltip alone, and an icon type
    // without any tooltip. Each badge adds its role, so all three flags end up set.
    renderer["authorBadges"] = { badge("Owner", "OWNER"), badge("Member (6 months)"),
        Json { { "liveChatAuthorBadgeRenderer", { { "icon", { { "iconType", "MODERATOR" } } } } } } };
    ChatMessage m = single(dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })));
    QCOMPARE(m.authorName, QStringLiteral("Test Viewer"));
    QCOMPARE(show(m.authorPhotoUrl), show(QStringLiteral("https://example.test/a32.jpg")));
    QCOMPARE(show(m.authorChannelId), show(QStringLiteral("UCviewer0000000000000001")));
    QVERIFY(m.authorIsOwner && m.authorIsModerator && m.authorIsMember);

    // The word sponsor in a tooltip also means member, while a verified mark gives no role at all.
    renderer["authorBadges"] = { badge("Verified", "CHECK"), badge("New sponsor") };
    // A name that is blank after trimming is shown as "Unknown", the same as a name that is
    // absent.
    renderer["authorName"] = { { "simpleText", " " } };
    renderer["authorPhoto"]["thumbnails"][0]["url"] = "";
    renderer.erase("authorExternalChannelId");
    m = single(dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })));
    QCOMPARE(m.authorName, QStringLiteral("Unknown"));
    QCOMPARE(show(m.authorPhotoUrl), show(std::nullopt)); // only the first thumbnail is looked at
    QCOMPARE(show(m.authorChannelId), show(std::nullopt));
    QVERIFY(!m.authorIsOwner && !m.authorIsModerator && m.authorIsMember);
}

void TestReplayImporter::authorsSeenBeforeShowTheirLatestNameAndPhoto()
{
    // Texts of an author seen before are shared, never served stale.
    auto line = [&](const char* name, const char* photo, const char* channel) {
        Json renderer = textRenderer(runs({ textRun("hi") }), name);
        renderer["authorPhoto"]["thumbnails"][0]["url"] = photo;
        renderer["authorExternalChannelId"] = channel;
        return dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })) + "\n";
    };
    // Each line differs from the one before it in a single respect where possible: nothing, then
    // the name, then the photo. The last is another channel with a photo already seen, so looking
    // an author up by anything less than all the fields would show here.
    const ReplayImportResult result = parseExact(line("Old Name", "https://example.test/1.jpg", "UC1")
        + line("Old Name", "https://example.test/1.jpg", "UC1")
        + line("New Name ", "https://example.test/1.jpg", "UC1")
        + line("New Name ", "https://example.test/2.jpg", "UC1")
        + line("Other", "https://example.test/1.jpg", "UC2"));
    QCOMPARE(result.count(), 5);
    const QStringList names { result.messages[0].authorName, result.messages[1].authorName,
        result.messages[2].authorName, result.messages[3].authorName, result.messages[4].authorName };
    QCOMPARE(names, QStringList({ "Old Name", "Old Name", "New Name", "New Name", "Other" }));
    QCOMPARE(show(result.messages[2].authorPhotoUrl), show(QStringLiteral("https://example.test/1.jpg")));
    QCOMPARE(show(result.messages[3].authorPhotoUrl), show(QStringLiteral("https://example.test/2.jpg")));
    QCOMPARE(show(result.messages[4].authorChannelId), show(QStringLiteral("UC2")));
    // Messages of an author written alike hold one picture and one channel id between them: a replay's
    // hundred thousand messages come from a few thousand authors.
    QVERIFY(result.messages[1].authorPhotoUrl.shares(result.messages[0].authorPhotoUrl));
    // Sharing is checked besides equality because two separate copies would compare equal as well,
    // and the saving in memory would be lost without any test failing.
    QVERIFY(result.messages[1].authorChannelId.shares(result.messages[0].authorChannelId));

    // An author seen again with no photo at all (and once with no name) compares what is absent too.
    auto bare = [&](const char* name, const char* channel) {
        Json renderer = textRenderer(runs({ textRun("hi") }), name);
        renderer.erase("authorPhoto");
        // An empty name stands for a renderer without the authorName key, so the pair for UC4 has
        // neither a name nor a photo to compare.
        if (!*name)
            renderer.erase("authorName");
        renderer["authorExternalChannelId"] = channel;
        return dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })) + "\n";
    };
    const ReplayImportResult absent
        = parseExact(bare("Plain", "UC3") + bare("Plain", "UC3") + bare("", "UC4") + bare("", "UC4"));
    QCOMPARE(absent.count(), 4);
    QCOMPARE(absent.messages[1].authorName, QStringLiteral("Plain"));
    QCOMPARE(show(absent.messages[1].authorPhotoUrl), show(std::nullopt));
    // The two nameless entries must agree with each other, and the test does not depend here on
    // the name that is shown for them.
    QCOMPARE(absent.messages[3].authorName, absent.messages[2].authorName);

    // Written alike but not the same author: a channel id with an escape, in a line read from its text (a
    // number offset), and the same characters with the backslash itself escaped, in a plain line; then the
    // other way round.
    auto written = [&](const char* channel, bool numberOffset) {
        Json renderer = textRenderer(runs({ textRun("hi") }), "Same Name");
        // Without an id the entry gets a made one that ends in its offset, which the last check of
        // this test uses to see that the number offset was read.
        renderer.erase("id");
        QByteArray line = dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) }));
        // The replacement includes the quotes, because the new channel is given as raw JSON. That
        // way the backslashes reach the line exactly as written instead of being escaped by dump.
        line.replace("\"UCviewer0000000000000001\"", channel);
        if (numberOffset)
            line.replace("\"4321\"", "4321");
        return line + "\n";
    };
    const ReplayImportResult alike
        = parseExact(written(R"("UC\u0041")", true) + written(R"("UC\\u0041")", false)
            + written(R"("UC\\u0042")", false) + written(R"("UC\u0042")", true));
    QCOMPARE(alike.count(), 4);
    const QStringList channels { alike.messages[0].authorChannelId.value_or(QString()),
        alike.messages[1].authorChannelId.value_or(QString()),
        alike.messages[2].authorChannelId.value_or(QString()),
        alike.messages[3].authorChannelId.value_or(QString()) };
    QCOMPARE(channels, QStringList({ "UCA", "UC\\u0041", "UC\\u0042", "UCB" }));
    QVERIFY(alike.messages[0].id.endsWith(u":4321"));
}

void TestReplayImporter::importedTextsStandOnTheirOwn_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("lines") << QByteArray("lines");
    QTest::newRow("array") << QByteArray("array");
}

void TestReplayImporter::importedTextsStandOnTheirOwn()
{
    // Thousands of authors and texts, one of them far longer than the rest: each message's texts read as
    // written, end where a string ends, and change or outlive the others without touching them.
    QFETCH(QByteArray, form);
    constexpr int count = 3000;
    // A single message of 300,001 characters in the middle of short ones, to see that storage
    // shared between messages copes with a text far out of proportion.
    const QString longText = QString(300000, u'x') + QStringLiteral("é");
    auto textOf = [&](int i) { return i == 1500 ? longText : QStringLiteral("text %1 é🎉").arg(i); };
    // The number is padded to 22 digits, so a channel id has 24 characters. The remainder by 1200
    // makes the authors repeat: message 1200 comes from the same one as message 0.
    auto channelOf = [](int i) { return QStringLiteral("UC%1").arg(i % 1200, 22, 10, QLatin1Char('0')); };
    QByteArray text = form == "array" ? "[" : "";
    for (int i = 0; i < count; ++i) {
        const std::string body = textOf(i).toStdString();
        const std::string id = "id-" + std::to_string(i);
        const std::string author = "Viewer " + std::to_string(i % 1200);
        // Both forms carry the same ids, texts and authors, so the checks after the import need
        // not know which one was read.
        if (form == "array") {
            text += (i ? "," : "")
                + dump({ { "message", body }, { "message_id", id },
                    { "author", { { "name", author }, { "id", channelOf(i).toStdString() } } } });
        } else {
            Json renderer = textRenderer(runs({ textRun(body.c_str()) }), author.c_str(), id.c_str());
            renderer["authorExternalChannelId"] = channelOf(i).toStdString();
            text += dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })) + "\n";
        }
    }
    if (form == "array")
        text += "]";
    ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), count);
    for (int i = 0; i < count; ++i) {
        const ChatMessage& m = result.messages[i];
        QCOMPARE(m.text, textOf(i));
        QCOMPARE(m.id, QStringLiteral("id-%1").arg(i));
        QCOMPARE(m.authorName, QStringLiteral("Viewer %1").arg(i % 1200));
        QCOMPARE(show(m.authorChannelId), show(channelOf(i)));
        // Code that takes the pointer and reads up to the zero relies on this terminator. Texts
        // that lie one after another in a common block could run into their neighbour without it.
        QCOMPARE(m.text.utf16()[m.text.size()], u'\0');
        QCOMPARE(m.id.utf16()[m.id.size()], u'\0');
    }
    // One text grows and one id is changed in place. Both must move to memory of their own first,
    // so the messages before and after are compared again to see that nothing was written over
    // them.
    result.messages[10].text += QStringLiteral(" and more");
    result.messages[11].id.replace(0, 2, QStringLiteral("ID"));
    QCOMPARE(result.messages[10].text, textOf(10) + QStringLiteral(" and more"));
    QCOMPARE(result.messages[9].text, textOf(9));
    QCOMPARE(result.messages[11].text, textOf(11));
    QCOMPARE(result.messages[11].id, QStringLiteral("ID-11"));
    QCOMPARE(result.messages[12].id, QStringLiteral("id-12"));
    // A few messages given texts of their own, as a feed kept from a long import is: equal, but stored
    // apart from the import's shared blocks, and nothing absent made present.
    QList<ChatMessage> feed = result.messages.mid(count - 10);
    // Works on the list in place. The copies made by mid() still share their texts with the import
    // until this call, which is why the addresses are compared afterwards.
    ReplayImporter::ownTexts(feed);
    for (int k = 0; k < feed.size(); ++k) {
        const ChatMessage& own = feed[k];
        const ChatMessage& imported = result.messages[count - 10 + k];
        QCOMPARE(own.text, imported.text);
        QCOMPARE(own.id, imported.id);
        QCOMPARE(own.authorName, imported.authorName);
        QCOMPARE(show(own.authorChannelId), show(imported.authorChannelId));
        // The lines form has photos and the array form has none, so this covers both a present and
        // an absent picture.
        QCOMPARE(own.authorPhotoUrl.has_value(), imported.authorPhotoUrl.has_value());
        // Different addresses show that the storage is really separate. Equal contents alone would
        // also hold for texts that still share the import's memory.
        QVERIFY(own.text.constData() != imported.text.constData());
        QVERIFY(own.id.constData() != imported.id.constData());
        QVERIFY(own.authorName.constData() != imported.authorName.constData());
        QVERIFY(own.authorChannelId->constData() != imported.authorChannelId->constData());
    }
    // The last message kept after all the others are gone, then changed in place.
    ChatMessage kept = result.messages[count - 1];
    // Releases all messages of the import except the copy just taken. If that copy did not keep
    // its memory alive by itself, the comparisons that follow would read freed bytes.
    result = {};
    QCOMPARE(kept.text, textOf(count - 1));
    // Adding 5000 characters outgrows any room left behind the text, so the string has to move to
    // a new buffer, which must work after the import has gone.
    kept.text.append(QString(5000, u'y'));
    QCOMPARE(kept.text, textOf(count - 1) + QString(5000, u'y'));
    QCOMPARE(kept.authorName, QStringLiteral("Viewer %1").arg((count - 1) % 1200));
}

void TestReplayImporter::laterDuplicateKeysWin()
{
    // The first id is a number, which alone would cost the line. Since the last of two equal keys
    // counts, the reader must not judge a value before it knows that no later one replaces it.
    const QByteArray line = R"({"replayChatItemAction": {"actions": [{"addChatItemAction": {"item":
        {"liveChatTextMessageRenderer": {"id": 5, "message": {"simpleText": "old"}, "id": "new-id",
         "message": {"simpleText": "new"}}}}}]}})";
    // The raw literal spans several source lines. Its line feeds have to go, as the importer would
    // otherwise take each piece for a line of its own.
    const ChatMessage m = single(QByteArray(line).replace('\n', ' '));
    QCOMPARE(m.id, QStringLiteral("new-id"));
    QCOMPARE(m.text, QStringLiteral("new"));

    // The repeated key is the outermost one, so the whole first object with its good message is
    // replaced by the number 1, and the line has nothing left to read.
    const QByteArray overwritten = R"({"replayChatItemAction": {"actions": [{"addChatItemAction": {"item":
        {"liveChatTextMessageRenderer": {"id": "a", "message": {"simpleText": "x"}}}}}]}, "replayChatItemAction": 1})";
    const ReplayImportResult result = parseExact(QByteArray(overwritten).replace('\n', ' '));
    QCOMPARE(result.count(), 0);
    QCOMPARE(result.skipped, 1);
}

void TestReplayImporter::makesStableIdsForEntriesWithoutOne()
{
    const QByteArray replay = textLine("hello there", "Test Viewer", nullptr);
    const ChatMessage m = single(replay);
    // FNV-1a over UTF-16 code units, fixed for good: ids of the same file must match across runs and
    // machines.
    QCOMPARE(m.id, QStringLiteral("replay:1929198912017644905:17704235273136557369:4321"));
    // The same bytes are read a second time and must give the same id.
    QCOMPARE(single(replay).id, m.id);

    // A chat recorded live keeps its offset at the top level, and that is the one read first.
    Json live = replayLine({ action(item("liveChatTextMessageRenderer",
                               textRenderer(runs({ textRun("hello there") }), "Test Viewer", nullptr))) },
        nullptr);
    // The offset is looked for in a fixed order: at the top level, beside the actions, and then as
    // time_in_seconds. The steps below add and remove one key at a time, so that each place is
    // seen to win or to take over.
    live["videoOffsetTimeMsec"] = "99";
    QVERIFY(single(dump(live)).id.endsWith(u":99"));
    live["replayChatItemAction"]["videoOffsetTimeMsec"] = "12";
    QVERIFY(single(dump(live)).id.endsWith(u":99"));
    live.erase("videoOffsetTimeMsec");
    QVERIFY(single(dump(live)).id.endsWith(u":12"));
    live["replayChatItemAction"].erase("videoOffsetTimeMsec");
    // The seconds are used as they are written and not turned into milliseconds, so 1.5 gives an
    // id ending in ":1.5".
    live["time_in_seconds"] = 1.5;
    QVERIFY(single(dump(live)).id.endsWith(u":1.5"));
    live.erase("time_in_seconds");
    // With no offset anywhere the last part is empty, but its colon stays, so the id keeps the
    // same number of parts.
    QVERIFY(single(dump(live)).id.endsWith(u":"));
    // An offset written as a number gives the same ending as the same digits in a string.
    live["videoOffsetTimeMsec"] = 250;
    QVERIFY(single(dump(live)).id.endsWith(u":250"));

    // The hash takes the trimmed author as read (before "Unknown") and the text as it stands.
    QCOMPARE(replay::ReplayText::syntheticId(u"", u"x", u"1"),
        QStringLiteral("replay:14695981039346656037:") + QString::number(replay::ReplayText::hash(u"x"))
            + QStringLiteral(":1"));
    // The author is blank and is therefore hashed as an empty text, even though the message shows
    // "Unknown". The leading space of the text is kept, as the hash covers it untrimmed.
    const ChatMessage unnamed = single(textLine(" x", " ", nullptr));
    QCOMPARE(unnamed.authorName, QStringLiteral("Unknown"));
    QCOMPARE(unnamed.id, replay::ReplayText::syntheticId(u"", u" x", u"4321"));
}

void TestReplayImporter::readsTimeStamps_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the key is left out
    QTest::addColumn<qint64>("micros");

    // Anything that is not a whole number within 64 bits gives 0 and leaves the message in place.
    // A bad time is no reason to lose an entry as long as it is a string or null.
    QTest::newRow("microseconds") << QByteArray("\"1700000000123456\"") << qint64(1700000000123456);
    QTest::newRow("absent") << QByteArray() << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    QTest::newRow("not digits") << QByteArray("\"soon\"") << qint64(0);
    QTest::newRow("fraction") << QByteArray("\"17.5\"") << qint64(0);
    QTest::newRow("beyond 64 bits") << QByteArray("\"99999999999999999999\"") << qint64(0);
    QTest::newRow("before the epoch") << QByteArray("\"-1000000\"") << qint64(-1000000);
    // Up to eighteen digits are read without a check for overflow, more with one.
    QTest::newRow("eighteen digits") << QByteArray("\"999999999999999999\"") << qint64(999999999999999999);
    // Short enough for the unchecked path, which still has to look at each character: the letter
    // at the end makes the whole value 0 and not the number in front of it.
    QTest::newRow("digits, then a letter") << QByteArray("\"99999999999999999x\"") << qint64(0);
    // The three rows from here stand at the edges of a signed 64-bit integer: 2^63 - 1 is read,
    // one more gives 0 instead of wrapping to a negative time, and the smallest value is read
    // although it has no positive counterpart.
    QTest::newRow("the largest") << QByteArray("\"9223372036854775807\"")
                                 << std::numeric_limits<qint64>::max();
    QTest::newRow("one past the largest") << QByteArray("\"9223372036854775808\"") << qint64(0);
    QTest::newRow("the smallest") << QByteArray("\"-9223372036854775808\"")
                                  << std::numeric_limits<qint64>::min();
}

void TestReplayImporter::readsTimeStamps()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, micros);
    Json renderer = textRenderer(runs({ textRun("hi") }));
    renderer.erase("timestampUsec");
    // An empty cell means that the key stays out, which differs from a null value, although both
    // are expected to give 0.
    if (!value.isEmpty())
        renderer["timestampUsec"] = Json::parse(value.toStdString());
    const ChatMessage m = single(dump(replayLine({ action(item("liveChatTextMessageRenderer", renderer)) })));
    QCOMPARE(m.publishedAt.micros(), micros);
    QVERIFY(m.publishedAt.isUtc());
    // Zero is the start of 1970 in UTC, written with milliseconds and a Z, and is not an invalid
    // date.
    if (micros == 0)
        QCOMPARE(m.publishedAt.toIso(), QStringLiteral("1970-01-01T00:00:00.000Z"));
}

void TestReplayImporter::leavesControllerFieldsUnset()
{
    Json paid = textRenderer(runs({ textRun("x") }), "A", "p");
    paid["purchaseAmountText"] = { { "simpleText", "€3,00" } };
    Json member = textRenderer(runs({ textRun("x") }), "A", "m");
    member["headerSubtext"] = { { "simpleText", "Welcome (Gold)" } };
    // Three replay lines and then an array as the last line. The loop cuts the text at its last
    // line feed, so that each form is imported separately.
    const QByteArray text = textLine("hi") + "\n"
        + dump(replayLine({ action(item("liveChatPaidMessageRenderer", paid)) })) + "\n"
        + dump(replayLine({ action(item("liveChatMembershipItemRenderer", member)) })) + "\n"
        + R"([{"message": "x"}])";
    for (const QByteArray& input :
        { text.left(text.lastIndexOf('\n')), text.mid(text.lastIndexOf('\n') + 1) }) {
        const ReplayImportResult result = parseExact(input);
        QVERIFY(!result.isEmpty());
        for (const ChatMessage& m : result.messages) {
            // The paid and the membership line carry an amount and a level, so these fields stay
            // empty although there is something in the input they could have been worked out from.
            QVERIFY(!m.parentAuthorName && !m.parentId && !m.likeCount && !m.paidTier && !m.paidAmountGbp);
            QVERIFY(!m.paidGbpValue && !m.memberIsUpgrade && !m.giftLevelName && !m.gifterChannelId);
        }
    }
}

void TestReplayImporter::readsChatDownloaderItems()
{
    // The items cover the places a value may come from: a time stamp as an integer or as a string
    // of digits, a message id that is given or made, and an offset in seconds or in milliseconds.
    // The line breaks do no harm here, because an array is read as one JSON text.
    const QByteArray text = R"([
      {"message_id": "cd-1", "message": "  hello  ", "timestamp": 1700000000123456, "time_in_seconds": 12.5,
       "author": {"name": "Test Viewer", "id": "UCviewer0000000000000001",
                  "images": [{"url": "https://example.test/a.jpg", "id": "source"}, {"url": "https://example.test/b.jpg"}]},
       "message_type": "paid_message", "money": {"amount": 5, "currency": "GBP", "text": "£5.00"}},
      {"message": "no id", "timestamp": "1700000000000000", "time_in_seconds": 7, "author": {"name": "Test Viewer"}},
      {"message": "offset in ms", "videoOffsetTimeMsec": "7000", "time_in_seconds": 7, "author": {"name": "Test Viewer"}}
    ])";
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(show(result.format), show(std::optional(ReplayFormat::chatDownloader)));
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.count(), 3);
    const ChatMessage& m = result.messages[0];
    QCOMPARE(m.id, QStringLiteral("cd-1"));
    // Messages of this form are trimmed, unlike those of the lines form, which keep their outer
    // spaces.
    QCOMPARE(m.text, QStringLiteral("hello"));
    QCOMPARE(m.authorName, QStringLiteral("Test Viewer"));
    QCOMPARE(show(m.authorChannelId), show(QStringLiteral("UCviewer0000000000000001")));
    // The first image is taken, and its id "source" plays no part in the expectation.
    QCOMPARE(show(m.authorPhotoUrl), show(QStringLiteral("https://example.test/a.jpg")));
    QCOMPARE(m.publishedAt.micros(), 1700000000123456);
    QCOMPARE(m.eventKind, ChatEventKind::text); // paid details of this form are not imported
    QVERIFY(!m.paidAmount && !m.paidCurrency);
    QCOMPARE(m.membershipType, MembershipType::unknown);

    QCOMPARE(result.messages[1].publishedAt.micros(), 1700000000000000);
    // No id was given, so one is made from the author, the text and the offset. The number 7 goes
    // in as "7", without a decimal point.
    QCOMPARE(result.messages[1].id, replay::ReplayText::syntheticId(u"Test Viewer", u"no id", u"7"));
    // This item has both offsets, 7000 in milliseconds and 7 in seconds, and the milliseconds are
    // used.
    QCOMPARE(
        result.messages[2].id, replay::ReplayText::syntheticId(u"Test Viewer", u"offset in ms", u"7000"));
}

void TestReplayImporter::readsChatDownloaderAuthorsAndBadges_data()
{
    QTest::addColumn<QByteArray>("itemMembers");
    QTest::addColumn<QString>("authorName");
    QTest::addColumn<QString>("roles"); // o, m, b for owner, moderator, member

    // In this form an empty name is kept as it is. "Unknown" stands in when the name itself is
    // absent or the author is not an object.
    QTest::newRow("empty name kept") << QByteArray(R"("author": {"name": ""})") << ""
                                     << "";
    QTest::newRow("no author") << QByteArray() << "Unknown"
                               << "";
    QTest::newRow("author not an object") << QByteArray(R"("author": "x")") << "Unknown"
                                          << "";
    QTest::newRow("badge title") << QByteArray(
        R"("author": {"name": "A", "badges": [{"title": "Moderator"}]})")
                                 << "A"
                                 << "m";
    // The type is used when the badge has no title, and the word sponsor makes the author a member
    // here as well.
    QTest::newRow("badge type without title")
        << QByteArray(R"("author": {"name": "A", "badges": [{"type": "sponsor"}]})") << "A"
        << "b";
    // Once a title is present the type is no longer looked at. "Verified" gives no role, so the
    // author does not become an owner.
    QTest::newRow("title before type")
        << QByteArray(R"("author": {"name": "A", "badges": [{"type": "owner", "title": "Verified"}]})") << "A"
        << "";
    // A badge may be a plain string, matched without regard to case. The number after it is passed
    // over and does not damage the item.
    QTest::newRow("badge text") << QByteArray(R"("author": {"name": "A", "badges": ["OWNER", 7]})") << "A"
                                << "o";
    // A badge object with neither a title nor a type is searched as text, which finds the word
    // moderator in another member.
    QTest::newRow("badge object as text")
        << QByteArray(R"("author": {"name": "A", "badges": [{"icon_name": "moderator"}]})") << "A"
        << "m";
    // A flag counts only when it is the literal true. The number 1 does not, so the author is an
    // owner and a member but no moderator.
    QTest::newRow("flags") << QByteArray(
        R"("author": {"name": "A", "is_owner": true, "is_moderator": 1, "is_member": true})")
                           << "A"
                           << "ob";
    QTest::newRow("badges not a list")
        << QByteArray(R"("author": {"name": "A", "badges": {"title": "Owner"}})") << "A"
        << "";
}

void TestReplayImporter::readsChatDownloaderAuthorsAndBadges()
{
    QFETCH(QByteArray, itemMembers);
    QFETCH(QString, authorName);
    QFETCH(QString, roles);
    // Every item has the same usable message and the row adds its members after it. An empty cell
    // adds no comma either, which keeps the array valid.
    const QByteArray text
        = "[{\"message\": \"hi\"" + (itemMembers.isEmpty() ? QByteArray() : ", " + itemMembers) + "}]";
    const ChatMessage m = single(text);
    QCOMPARE(m.authorName, authorName);
    QCOMPARE(m.authorIsOwner, roles.contains(u'o'));
    QCOMPARE(m.authorIsModerator, roles.contains(u'm'));
    QCOMPARE(m.authorIsMember, roles.contains(u'b'));
}

void TestReplayImporter::skipsUnusableChatDownloaderItems_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("not an object") << QByteArray(R"("hi")");
    QTest::newRow("no message") << QByteArray(R"({"author": {"name": "A"}})");
    QTest::newRow("blank message") << QByteArray(R"({"message": " \u3000 "})");
    // From here on the types are wrong. Message, message id, author name and author id have to be
    // strings, and another type costs the item but not the list around it.
    QTest::newRow("message as a number") << QByteArray(R"({"message": 5})");
    QTest::newRow("message id as a number") << QByteArray(R"({"message": "x", "message_id": 5})");
    QTest::newRow("author name as a number") << QByteArray(R"({"message": "x", "author": {"name": 5}})");
    QTest::newRow("author id as a number") << QByteArray(R"({"message": "x", "author": {"id": 5}})");
}

void TestReplayImporter::skipsUnusableChatDownloaderItems()
{
    QFETCH(QByteArray, item);
    // A good item follows the bad one, so the count of one shows that the import went on. Being
    // whole, the bad item also leaves the format as it is.
    const ReplayImportResult result = parseExact("[" + item + R"(, {"message": "ok", "timestamp": 1.5e15}])");
    QCOMPARE(show(result.format), show(std::optional(ReplayFormat::chatDownloader)));
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.messages.first().publishedAt.micros(), 0); // a real is not an integer time stamp
}

void TestReplayImporter::arrayDamagedBeforeItsFirstItemIsNotAList_data()
{
    QTest::addColumn<QByteArray>("text");
    // Damage before the first item is whole: nothing of the text can be trusted to be a list.
    QTest::newRow("bad literal in the first item") << QByteArray(R"([{"x": tru}, {"message": "a"}])");
    QTest::newRow("comma before the first item") << QByteArray(R"([,{"message": "a"}])");
    // The message is complete and good, yet the item is damaged further on in a member that gives
    // no field. Nothing is taken from an item before all of it has passed the grammar.
    QTest::newRow("bad escape in an unread member") << QByteArray(R"([{"message": "a", "x": "\q"}])");
    // The zero byte is added as a single character, because a C string literal would end at it.
    QTest::newRow("NUL in the first item")
        << QByteArray(R"([{"message": "a)") + '\0' + R"("}, {"message": "b"}])";
    QTest::newRow("zero bytes after the opening bracket") << "[" + QByteArray(8192, '\0');
}

void TestReplayImporter::arrayDamagedBeforeItsFirstItemIsNotAList()
{
    QFETCH(QByteArray, text);
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), 0);
    QCOMPARE(result.skipped, 1);
    // No format is reported, in contrast to damage after the first whole item, where the text is
    // still known to be a list.
    QCOMPARE(show(result.format), show(std::nullopt));
}

// Declared ahead of its definition because the rows below already call it. The default of 1000
// belongs to this declaration, as C++ does not allow it to be given a second time.
QByteArray largeArray(int items, int unusableEvery = 1000);

// A download cut off part way, or a file damaged anywhere after its first item (a stray byte, the zero
// bytes a crash leaves, a second value after the array): the items before the cut or the damage are whole
// and kept, the one that holds it is skipped, and the result says the file ends early.
void TestReplayImporter::keepsTheWholeItemsBeforeACutOrDamage_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("endsEarly");
    const QByteArray a = R"({"message": "a"})";
    const QByteArray b = R"({"message": "b"})";
    QTest::newRow("whole") << "[" + a + ", " + b + "]" << 2 << 0 << false;
    // Two items are whole and the third is begun, which makes two messages and one skipped entry.
    // The four rows from here cut at different kinds of places inside an item, and all of them
    // count the begun item once.
    QTest::newRow("cut inside an item") << "[" + a + ", " + b + R"(, {"message": "c)" << 2 << 1 << true;
    QTest::newRow("cut inside an escape") << "[" + a + R"(, {"message": "\u00)" << 1 << 1 << true;
    QTest::newRow("cut inside a literal") << "[" + a + R"(, {"x": tru)" << 1 << 1 << true;
    QTest::newRow("cut inside a key") << "[" + a + R"(, {"mess)" << 1 << 1 << true;
    // Nothing of the next item has been read, so there is no damaged entry to count. Only the
    // early-end flag tells that the closing bracket never came.
    QTest::newRow("cut after a comma") << "[" + a + ",\n" << 1 << 0 << true;
    QTest::newRow("cut after an item") << "[" + a + ", " + b << 2 << 0 << true;
    QTest::newRow("cut after an unusable item") << "[" + a + ", 7, " << 1 << 1 << true;
    // A file of items, cut at two thirds as an interrupted download leaves it: every item before the cut.
    const QByteArray large = largeArray(3000);
    // The cut is found by size and not by item, so it may fall anywhere within one. The expected
    // counts are therefore worked out from the pieces below and not written as constants.
    const QByteArray head = large.left(large.size() * 2 / 3);
    // Leaves out the opening bracket and its line feed. largeArray puts each item on a line of its
    // own, so splitting at line feeds gives one item per piece.
    QList<QByteArray> pieces = head.mid(2).split('\n');
    int whole = 0;
    int unusable = 0;
    int cutInside = 0;
    for (QByteArray piece : pieces) {
        piece = piece.trimmed();
        // Without the comma between items the piece is a JSON text by itself and can be handed to
        // the second parser.
        if (piece.endsWith(','))
            piece.chop(1);
        if (!Json::accept(piece.toStdString())) {
            cutInside = 1; // only the last can be cut
            continue;
        }
        // largeArray gives its unusable items no message_id, which tells the two kinds apart
        // without importing anything.
        if (piece.contains("\"message_id\""))
            ++whole;
        else
            ++unusable;
    }
    QTest::newRow("large, cut at two thirds") << head << whole << unusable + cutInside << true;

    QTest::newRow("bad literal in a later item") << "[" + a + R"(, {"x": tru}])" << 1 << 1 << true;
    // A closing bracket where an item is due counts as one damaged entry, while a text that simply
    // stops after the comma counts none.
    QTest::newRow("trailing comma") << "[" + a + ",]" << 1 << 1 << true;
    QTest::newRow("damage after an unusable item") << "[" + a + R"(, 7, {"x": tru}])" << 1 << 2 << true;
    // The two numbers and the text after the bracket make three skipped entries. Whole items were
    // read, although unusable ones, so the format is known and the flag is set, unlike for "[] x".
    QTest::newRow("damage after unusable items only") << QByteArray("[1, 2] x") << 0 << 3 << true;
    // A thousand good items, then the damage a real file meets.
    const QByteArray thousand = largeArray(1000, 0);
    // Gives the byte position of the first match. The markers include enough of their item to be
    // found in that item alone.
    const auto at = [&](const QByteArray& marker) { return thousand.indexOf(marker); };
    QTest::newRow("8 KiB of zero bytes after the array")
        << thousand + QByteArray(8192, '\0') << 1000 << 1 << true;
    QTest::newRow("a second value after the array") << thousand + R"([{"message": "again"}])" + "\n"
                                                    << 1000 << 1 << true;
    // Trimming takes off the final line feed, so the closing bracket of the first array touches
    // the opening one of the second. All that follows the first array is one damaged entry.
    QTest::newRow("a second array right after the first")
        << thousand.trimmed() + thousand << 1000 << 1 << true;
    // Five bytes past the start of the marker is just behind the word item, inside the string.
    // Items 0 to 499 come before it, which makes 500 messages.
    QTest::newRow("a NUL inside an item")
        << QByteArray(thousand).insert(at("\"item 500\"") + 5, '\0') << 500 << 1 << true;
    // Each item is preceded by a comma, a line feed and two spaces, so three bytes back puts the
    // zero byte right after the comma. Items 0 to 699 are whole.
    QTest::newRow("a NUL between two items")
        << QByteArray(thousand).insert(at("{\"message_id\": \"cd-700\"") - 3, '\0') << 700 << 1 << true;
    QTest::newRow("cut inside an item, then zero bytes")
        << thousand.left(at("cd-800")) + QByteArray(8192, '\0') << 800 << 1 << true;
    // Four bytes back is the comma itself, so the text stops directly behind item 799. The zero
    // bytes after it count as one damaged entry, whereas a cut at the same place with nothing
    // behind it would count none.
    QTest::newRow("cut after an item, then zero bytes")
        << thousand.left(at("{\"message_id\": \"cd-800\"") - 4) + QByteArray(8192, '\0') << 800 << 1 << true;
}

void TestReplayImporter::keepsTheWholeItemsBeforeACutOrDamage()
{
    QFETCH(QByteArray, text);
    QFETCH(int, messages);
    QFETCH(int, skipped);
    QFETCH(bool, endsEarly);
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), messages);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(show(result.format), show(std::optional(ReplayFormat::chatDownloader)));
    QCOMPARE(result.endsEarly, endsEarly);
    if (messages > 0)
        QVERIFY(!result.messages.last().id.isEmpty());

    // The same bytes are read once more from a file, which must lead to the same result as reading
    // them from memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chat.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    // Closing writes out what QFile still holds in its buffer, so the import that opens the path
    // next finds all the bytes.
    file.close();
    const ReplayFileImport import = ReplayImporter::parseFile(path);
    QCOMPARE(import.outcome, ReplayFileImport::Outcome::read);
    QCOMPARE(described(import.result), described(result));
    // Compared separately because described() leaves this flag out.
    QCOMPARE(import.result.endsEarly, endsEarly);
}

// A line or item over a mebibyte is counted as damaged and not read, as a real chat action is at most tens
// of kilobytes; one just under it is read.
void TestReplayImporter::skipsEntriesOverAMebibyte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("skipped");
    // Makes a line of exactly the length asked for, without a line end: the size with an empty
    // filler is measured first, and each x then adds one byte.
    const auto lineOf = [](qsizetype length) {
        Json line = Json::parse(textLine("long", "Test Viewer", "long-id").toStdString());
        line["filler"] = "";
        const qsizetype bare = dump(line).size();
        line["filler"] = std::string(size_t(length - bare), 'x');
        return dump(line);
    };
    const QByteArray before = textLine("before", "Test Viewer", "b") + "\n";
    const QByteArray after = textLine("after", "Test Viewer", "a") + "\n";
    QTest::newRow("a 2 MiB line") << before + lineOf(2 << 20) + "\n" + after << 2 << 1;
    QTest::newRow("a 2 MiB line at the end") << before + after + lineOf(2 << 20) << 2 << 1;
    QTest::newRow("a 2 MiB line with CRLF") << before + lineOf(2 << 20) + "\r\n" + after << 2 << 1;
    // This row and the next stand on both sides of the limit: 1,048,577 bytes are refused and
    // 1,048,576 are read. The line end does not count towards the length.
    QTest::newRow("a line of one byte over") << before + lineOf((1 << 20) + 1) + "\n" + after << 2 << 1;
    QTest::newRow("a line of a mebibyte") << before + lineOf(1 << 20) + "\n" + after << 3 << 0;
    // Read in parts on several threads, with parts that end inside the long line.
    const ReplayImportResult many = parseExact(severalThreadsOfLines());
    // The large text is used on both sides, so its messages and its skipped lines are expected
    // twice, plus one for the long line. That line must be counted once, however many parts it
    // reaches into.
    QTest::newRow("a 9 MiB line among many")
        << severalThreadsOfLines() + lineOf(9 << 20) + "\n" + severalThreadsOfLines() << int(2 * many.count())
        << int(2 * many.skipped + 1);
    // The limit holds for one item and not for the array. Its neighbours are kept, and reading
    // goes on behind it.
    QTest::newRow("a 2 MiB array item")
        << "[{\"message\": \"a\"}, {\"message\": \"" + QByteArray(2 << 20, 'x') + "\"}, {\"message\": \"b\"}]"
        << 2 << 1;
}

void TestReplayImporter::skipsEntriesOverAMebibyte()
{
    QFETCH(QByteArray, text);
    QFETCH(int, messages);
    QFETCH(int, skipped);
    const ReplayImportResult result = parseExact(text);
    QCOMPARE(result.count(), messages);
    QCOMPARE(result.skipped, skipped);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live_chat.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();
    const ReplayFileImport import = ReplayImporter::parseFile(path);
    QCOMPARE(described(import.result), described(result));
}

// Junk without a single line end, as large as a real evening's replay: one damaged entry, read in a few
// megabytes, never whole.
void TestReplayImporter::refusesJunkWithoutLineEndsInLittleMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live_chat.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A block of one mebibyte written 96 times keeps the test's own use of memory small, so the
    // measurement is about the import. It is also allocated before the starting value is taken.
    const QByteArray block(1 << 20, 'j');
    constexpr int mebibytes = 96;
    for (int i = 0; i < mebibytes; ++i)
        QCOMPARE(file.write(block), block.size());
    file.close();
#if defined(Q_OS_LINUX)
    // The peak is measured from here on.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to this file sets the kernel's record of the peak resident size back to the
    // current size. Without it, the peak could stem from the large texts of earlier tests.
    QVERIFY(clear.open(QIODevice::WriteOnly));
    clear.write("5");
    // QFile buffers the write, so the reset reaches the kernel at the latest here, before the
    // starting value is read.
    clear.close();
    const qint64 before = testing::procStatus("VmRSS:");
#endif
    const ReplayFileImport import = ReplayImporter::parseFile(path);
    QCOMPARE(import.outcome, ReplayFileImport::Outcome::read);
    QCOMPARE(import.result.count(), 0);
    QCOMPARE(import.result.skipped, 1);
    // The text does not begin with a bracket and is therefore taken as lines, here a single one
    // that is never read as JSON.
    QCOMPARE(show(import.result.format), show(std::optional(ReplayFormat::ytDlp)));
#if defined(Q_OS_LINUX)
    const qint64 grown = testing::procStatus("VmHWM:") - before;
    // Both values are in KiB. A quarter of the 96 MiB is 24,576 KiB, so an import that loads the
    // whole file goes far beyond the limit.
    QVERIFY2(grown < (mebibytes << 10) / 4, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
#endif
}

void TestReplayImporter::acceptsTextAsAString()
{
    // This entry point takes decoded text, so the accented letters make the way from UTF-8 to
    // QString before the import sees them.
    const ReplayImportResult result = ReplayImporter::parse(QString::fromUtf8(textLine("grüße")));
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.messages.first().text, QStringView(u"grüße").toString());
}

void TestReplayImporter::givesTheSameResultOnManyThreads()
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += textLine(QByteArray::number(i).constData(), "Test Viewer", nullptr) + "\n";
    const ReplayImportResult expected = parseExact(text);
    // One slot per thread, created before any thread starts. The vector does not grow afterwards
    // and no two threads touch the same element, so no lock is needed.
    std::vector<QByteArray> ids(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < ids.size(); ++t) {
        // The loop counter is captured by value because it changes while the thread runs. The
        // other names are taken by reference, which holds because the threads are joined before
        // this function goes on to use them.
        threads.emplace_back([&, t] {
            for (const ChatMessage& m : ReplayImporter::parse(QByteArrayView(text)).messages)
                ids[t] += m.id.toUtf8() + ' ';
        });
    }
    // All threads have to end before their ids are compared, and a std::thread destroyed while
    // still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    QByteArray expectedIds;
    for (const ChatMessage& m : expected.messages)
        expectedIds += m.id.toUtf8() + ' ';
    for (const QByteArray& got : ids)
        QCOMPARE(got, expectedIds);
}

void TestReplayImporter::readsLargeFilesInPartsInFileOrder_data()
{
    QTest::addColumn<bool>("carriageReturnsOnly");
    QTest::newRow("LF and CRLF") << false;
    QTest::newRow("CR") << true;
}

void TestReplayImporter::readsLargeFilesInPartsInFileOrder()
{
    QFETCH(bool, carriageReturnsOnly);
    // Large enough to be read in parts on several threads; the part boundaries fall at random places among
    // good, broken, blank and CRLF-ended lines.
    Json templateLine = Json::parse(textLine("m", "Test Viewer", "ID").toStdString());
    // The filler brings each line to more than 900 bytes, so that 24 MiB are reached with a
    // moderate number of lines.
    templateLine["filler"] = std::string(900, 'x');
    const QByteArray line = dump(templateLine);
    const qsizetype idAt = line.indexOf("\"ID\"") + 1;
    QByteArray text;
    int broken = 0;
    int good = 0;
    for (int i = 0; text.size() < (24 << 20); ++i) {
        // Numbers 0, 997, 1994 and so on become broken lines and give no message. Their ids are
        // therefore missing from the result, which the loop at the end has to step over.
        if (i % 997 == 0) {
            text += carriageReturnsOnly ? "{\"replayChatItemAction\": [\r" : "{\"replayChatItemAction\": [\n";
            ++broken;
            continue;
        }
        // A blank line now and then, ended by CRLF or CR. It adds neither to the messages nor to
        // the skipped entries.
        if (i % 89 == 0)
            text += carriageReturnsOnly ? " \r" : " \r\n";
        // In the mixed case a number divisible by three ends in CRLF and the others in LF. A part
        // of the file may therefore begin between the two bytes of one line end.
        text += line.left(idAt) + "id-" + QByteArray::number(i) + line.mid(idAt + 2)
            + (carriageReturnsOnly ? "\r"
                    : i % 3        ? "\n"
                                   : "\r\n");
        ++good;
    }
    const ReplayImportResult result = ReplayImporter::parse(QByteArrayView(text));
    QCOMPARE(result.format, std::optional(ReplayFormat::ytDlp));
    QCOMPARE(result.skipped, broken);
    QCOMPARE(result.count(), good);
    int expected = 0;
    for (const ChatMessage& m : result.messages) {
        // Moves on to the next number that is no multiple of 997: from 0 to 1, and from 996
        // straight to 998. Checking each id in turn finds swapped parts as well as lost or doubled
        // lines.
        do
            ++expected;
        while (expected % 997 == 0);
        if (m.id != QStringLiteral("id-%1").arg(expected))
            QFAIL(qPrintable(QStringLiteral("out of order at %1: %2").arg(expected).arg(m.id)));
    }
}

// A chat-downloader export of `items` items, every `unusableEvery`th unusable (none for 0).
QByteArray largeArray(int items, int unusableEvery)
{
    // The layout matters to keepsTheWholeItemsBeforeACutOrDamage, which splits at the line feeds
    // and counts bytes back from an item: one item per line, two spaces in front and a comma right
    // behind the item before.
    QByteArray text = "[\n";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i)
            text += ",\n";
        // With a spacing of 1000 these are items 999, 1999 and so on. Their message is a number,
        // which makes them whole but unusable, and testing for a spacing above 0 first avoids a
        // remainder by zero.
        if (unusableEvery > 0 && i % unusableEvery == unusableEvery - 1)
            text += "  {\"message\": " + n + "}";
        else
            text += "  {\"message_id\": \"cd-" + n + "\", \"message\": \"item " + n
                + "\", \"timestamp\": 1700000000000000, \"author\": {\"name\": \"Viewer "
                + QByteArray::number(i % 40) + "\", \"id\": \"UC" + QByteArray::number(i % 40)
                + "\", \"images\": [{\"url\": \"https://example.test/" + QByteArray::number(i % 40)
                + ".jpg\"}]}, \"time_in_seconds\": " + n + "}";
    }
    return text + "\n]\n";
}

void TestReplayImporter::readsALargeChatDownloaderArray()
{
    const ReplayImportResult result = parseExact(largeArray(100000));
    QCOMPARE(show(result.format), show(std::optional(ReplayFormat::chatDownloader)));
    // One item in a thousand is unusable, which makes 100 of 100,000 and leaves 99,900 messages.
    QCOMPARE(result.skipped, 100);
    QCOMPARE(result.count(), 99900);
    int expected = 0;
    for (const ChatMessage& m : result.messages) {
        // Steps over the numbers of the unusable items: after cd-998 the next id expected is
        // cd-1000.
        if (expected % 1000 == 999)
            ++expected;
        if (m.id != QStringLiteral("cd-%1").arg(expected)
            || m.text != QStringLiteral("item %1").arg(expected))
            QFAIL(qPrintable(QStringLiteral("out of order at %1: %2").arg(expected).arg(m.id)));
        ++expected;
    }
    // Item 99,999 is itself an unusable one, so the last message is the one before it. Its author
    // follows from 99,998 % 40, which is 38.
    QCOMPARE(result.messages.last().id, QStringLiteral("cd-99998"));
    QCOMPARE(result.messages.last().authorName, QStringLiteral("Viewer 38"));
}

void TestReplayImporter::importsFromAFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \r\n\t");
    QTest::newRow("lines") << variedReplay(200);
    QTest::newRow("lines ending in CR, not UTF-8")
        << withLineEnds(withBytes(variedReplay(200), "\xe9"), "\r");
    QTest::newRow("lines on several threads") << severalThreadsOfLines();
    // Lines of 1024 bytes behind a single space, so that each CRLF lies across a multiple of 1024.
    // The next row does this at a larger scale, with lines of 32 KiB behind a blank line of 16
    // KiB.
    QTest::newRow("lines on several threads, CRLF astride round sizes") << crlfLinesOfLength(1024, 1);
    QTest::newRow("lines on several threads, CRLF astride reads") << crlfLinesOfLength(32 << 10, 16 << 10);
    QTest::newRow("array") << largeArray(20000);
    QTest::newRow("not an array") << QByteArray("[{\"message\": \"a\"},]");
}

void TestReplayImporter::importsFromAFile()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live_chat.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();

    std::vector<std::pair<qint64, qint64>> reports;
    ReplayImportControl control;
    // Keeps each report as a pair, so that the whole sequence can be checked once the import is
    // over. The vector is declared before the control and outlives the call that fills it.
    control.progress = [&](qint64 done, qint64 total) { reports.emplace_back(done, total); };
    const ReplayFileImport import = ReplayImporter::parseFile(path, control);
    QCOMPARE(import.outcome, ReplayFileImport::Outcome::read);
    QVERIFY(import.error.isEmpty());
    // The file has to give what the same bytes give in memory, whatever the size of the pieces it
    // is read in.
    QCOMPARE(described(import.result), described(parseExact(text)));

    // Progress only grows, and ends with the whole file.
    QVERIFY(!reports.empty());
    for (size_t i = 0; i < reports.size(); ++i) {
        // The total is the size of the file in every report, so a caller can work out a share from
        // any single one. An empty file must report too, with 0 of 0.
        QCOMPARE(reports[i].second, text.size());
        QVERIFY(reports[i].first <= reports[i].second);
        // Each report must go beyond the one before it, so repeated values are not allowed either,
        // even where several threads do the reading.
        if (i > 0)
            QVERIFY(reports[i].first > reports[i - 1].first);
    }
    QCOMPARE(reports.back().first, text.size());
    // A large file has to report along the way and not just at its end.
    if (text.size() > (8 << 20))
        QVERIFY(reports.size() > 5);
}

void TestReplayImporter::reportsAFileItCannotRead()
{
    QTemporaryDir dir;
    // The directory is new and empty, so the path names nothing. The failure comes back as an
    // outcome with an error text, and the result beside it stays empty.
    const ReplayFileImport import = ReplayImporter::parseFile(dir.filePath(QStringLiteral("missing.json")));
    QCOMPARE(import.outcome, ReplayFileImport::Outcome::unreadable);
    QVERIFY(!import.error.isEmpty());
    QVERIFY(import.result.isEmpty());
}

void TestReplayImporter::stopsWhenCancelled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("beforeStart");
    const QByteArray lines = severalThreadsOfLines();
    // Cancelling is tried in both states: set before the call, when no work should be done, and
    // set from the progress report, when parts of the text have already been read.
    QTest::newRow("lines, during the import") << lines << false;
    QTest::newRow("lines, before it starts") << lines << true;
    QTest::newRow("array, during the import") << largeArray(20000) << false;
    QTest::newRow("small text, before it starts") << variedReplay(10) << true;
}

void TestReplayImporter::stopsWhenCancelled()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, beforeStart);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live_chat.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();

    // Atomic because the import can look at the flag from several threads while the progress
    // function sets it. The control holds just a pointer, so the flag must live as long as the
    // call.
    std::atomic<bool> cancel { beforeStart };
    qint64 lastDone = 0;
    ReplayImportControl control;
    control.cancel = &cancel;
    // The user cancels as soon as the first progress shows.
    control.progress = [&](qint64 done, qint64) {
        lastDone = done;
        cancel = true;
    };
    const ReplayFileImport import = ReplayImporter::parseFile(path, control);
    QCOMPARE(import.outcome, ReplayFileImport::Outcome::cancelled);
    // What had been read before the cancellation is thrown away: neither messages nor skipped
    // entries come back, so a caller cannot take a part for the whole.
    QVERIFY(import.result.isEmpty());
    QCOMPARE(import.result.skipped, 0);
    // The last progress seen lies before the end of the file. Where the flag was set from the
    // start, lastDone may simply still be 0.
    QVERIFY(lastDone < text.size());
    // By now the flag is set in every row, either from the start or by the progress function, so
    // reading from memory with the same control must give nothing either.
    QVERIFY(ReplayImporter::parse(QByteArrayView(text), control).isEmpty());
}

void TestReplayImporter::checksJsonSyntax_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("escapes");

    // These texts contain no backslash, hence the expectation that no escapes are seen. They
    // include single numbers, strings and blanks around a value, as a JSON text need not be an
    // object or an array.
    const QList<QByteArray> valid { "{}", "[]", "0", "-0.5e+3", "1E9", "\"\"", " {\"a\" : true } \n",
        "[1,[2,{\"a\":null}]]", "123456789012345678901234567890", "[false,\"x\"]" };
    for (const QByteArray& json : valid)
        QTest::newRow(QByteArray(json).replace('\n', "\\n").constData()) << json << true << false;
    QTest::newRow("escapes") << QByteArray(R"(["a\"b\\\/\b\f\n\r\t\u00e9"])") << true << true;
    QTest::newRow("lone surrogate") << QByteArray(R"("\ud800")") << true << true;
    QTest::newRow("escape in a key") << QByteArray(R"({"\u0061":1})") << true << true;
    QTest::newRow("number beyond a double") << QByteArray("77e7777") << true << false;
    QTest::newRow("spaced as Python writes it")
        << QByteArray(R"({"a": [1, 2.5e3, -0, true, null], "b": {"c": "d"}, "e": []})") << true << false;
    QTest::newRow("escapes in keys and values, spaced")
        << QByteArray(R"({"\u0061\"": ["\\", "x\/y"] , "z" :{}})") << true << true;
    // Two thousand levels, more than the depth of 1024 that Indexer asks for. The check over the
    // bytes must accept it, while the one over the index may answer that it is unsure.
    QTest::newRow("deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << true << false;

    // Each text breaks the grammar in one or two small ways: commas, colons, numbers, literals,
    // strings, brackets of the wrong kind, or values side by side without a separator, even where
    // a quote would make their border plain.
    const QList<QByteArray> invalid { "", "  ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\"}", "{1:2}", "[01]",
        "[1.]", "[.5]", "[1e]", "[-]", "[+1]", "\"\\x\"", "\"\\u12\"", "tru", "nulll", "[] []", "\"a\tb\"",
        "[1 2]", "{\"a\":1 \"b\":2}", "[\"a\":1]", "{]", "[}", "\"abc", "[\"a\\\"]", "{\"a\":}", "[,1]",
        "{,}", "\"\\\"", "1\"a\"", "true\"a\"", "[1\"a\"]", "[\"a\"1]", "\"a\"\"b\"", "{\"a\":1}x", "[tru e]",
        "{\"a\":1\"b\":2}", "[\"a\" \"b\"]", "{\"a\",1}", "[1}", "{\"a\":1]", "[[1]", "[1]]", "[\"a\\q\"]" };
    // The escapes column is only looked at for valid texts, so its value in these rows has no
    // effect.
    for (const QByteArray& json : invalid)
        QTest::newRow(("not " + json).constData()) << json << false << false;
}

void TestReplayImporter::checksJsonSyntax()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(bool, escapes);
    // Starts as false and is filled in by isValid through its second argument. It is compared for
    // valid texts alone, as the check may stop early in the others.
    bool sawEscapes = false;
    QCOMPARE(replay::JsonSyntax::isValid(std::string_view(json.constData(), size_t(json.size())), sawEscapes),
        valid);
    if (valid) {
        QCOMPARE(sawEscapes, escapes);
        // A lone surrogate and a number beyond a double are JSON by the grammar; this library is stricter.
        if (!json.contains("ud800") && !json.contains("e7777"))
            QVERIFY(Json::accept(json.toStdString()));
    } else {
        // Makes sure that the fixture really is invalid by asking a second parser, so that a slip
        // in the table cannot pass for a correct refusal.
        QVERIFY(!Json::accept(json.toStdString()));
    }
    // The check over simdjson's index decides as the one over the bytes wherever both look.
    Indexer indexer;
    // simdjson reads in blocks that may reach past the end of the text, so it is given a copy with
    // spare bytes behind it.
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    const bool indexed = indexer.index(padded).has_value();
    // Where the check over the index reaches a verdict, it has to be the right one. Being unsure
    // is accepted for the deeply nested row and for invalid texts, but not for any other valid
    // text.
    if (indexer.verdict() != replay::JsonSyntax::Indexed::unsure)
        QCOMPARE(indexed, valid);
    else
        QVERIFY(json.startsWith("[[[[") || valid == false);
}

// Every line reads to the same message whichever way it is read: through the first stage's index, built
// as a document, or on demand from its text.
void TestReplayImporter::readsALineAlikeEachWay()
{
    // Splitting removes the line feeds and leaves an empty piece after the last one, which the
    // loop below passes over together with the blank lines.
    QList<QByteArray> lines = variedReplay(300).split('\n');
    Json gift = Json::parse(textLine("gift").toStdString());
    // A reference into gift, so the assignment further down changes the line itself.
    Json& item = gift["replayChatItemAction"]["actions"][0]["addChatItemAction"]["item"];
    // A copy, and it has to be taken before item is overwritten below, as the renderer it comes
    // from is gone afterwards.
    Json header = item["liveChatTextMessageRenderer"];
    // Without an id of its own the header leaves that part to the announcement around it, so the
    // readers must combine two levels of the object. The time stamp stays in both places, with
    // different values.
    header.erase("id");
    header["primaryText"] = runs({ textRun("Gifted 5 memberships (Gold)") });
    item = { { "liveChatSponsorshipsGiftPurchaseAnnouncementRenderer",
        { { "id", "gift-1" }, { "timestampUsec", "1700000000999999" },
            { "header", { { "liveChatSponsorshipsHeaderRenderer", header } } } } } };
    lines << dump(gift);
    Json badged = Json::parse(textLine("badged").toStdString());
    badged["replayChatItemAction"]["actions"][0]["addChatItemAction"]["item"]["liveChatTextMessageRenderer"]
          ["authorBadges"]
        = { badge("Moderator", "MODERATOR"), badge("Member (6 months)") };
    lines << dump(badged);
    // Keys written twice, an offset as a number and as an object, values of the wrong type, escapes, the
    // spaces a Python writer puts, and a line with its whole first action nested deeper than usual.
    lines << textLine("twice").replace("\"id\":\"msg-1\"", "\"id\":\"first\",\"id\":\"second\"");
    lines << textLine("number offset", "A", nullptr).replace("\"4321\"", "4321");
    // An offset that is an object is neither a string nor a number. No particular result is
    // expected here, only that the three routes agree on it.
    lines << textLine("object offset", "A", nullptr).replace("\"4321\"", "{\"ms\": [1, 2]}");
    lines << textLine("id as a number").replace("\"msg-1\"", "5");
    lines << textLine("escaped \\u00e9", "Esc\\u00e9", "id-\\\"q\\\"");
    // Puts a space after the colon that follows a key and after a comma before a quote, so that
    // the tokens no longer stand directly side by side as dump writes them.
    lines << QByteArray::fromStdString(Json::parse(textLine("spaced").toStdString()).dump())
                 .replace("\":", "\": ")
                 .replace(",\"", ", \"");
    lines << textLine("deep").replace(
        "\"isLive\":false", "\"isLive\":" + QByteArray(300, '[') + QByteArray(300, ']'));

    // Each reader takes all lines in turn instead of being made anew, so whatever it carries from
    // one line to the next is part of the comparison.
    replay::YtDlpLineReader byIndex, byDocument, onDemand;
    Indexer indexer;
    simdjson::dom::parser builder;
    replay::od::parser parser;
    // Filled in the order index, document, on demand. The last one is the measure for the other
    // two.
    ReplayImportResult results[3];
    int indexed = 0;
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const simdjson::padded_string padded(line.constData(), size_t(line.size()));
        // On demand, which decides for a line the other two leave to it.
        replay::od::document doc;
        bool escapes = false;
        ChatMessage read;
        // Three states: a message was read, the line gives none, or nothing was decided because
        // the text did not parse or is not JSON.
        std::optional<bool> decided;
        // get() returns an error code, so the negation means success. On-demand parsing looks only
        // at the values it is asked for, so the grammar of the whole line is checked before the
        // reader may use it.
        if (!parser.iterate(padded).get(doc)
            && replay::JsonSyntax::isValid(std::string_view(padded.data(), padded.size()), escapes))
            decided = onDemand.read(doc, escapes, read);
        const auto keep = [&](ReplayImportResult& result, bool gave, const ChatMessage& m) {
            if (gave)
                result.messages << m;
            else
                ++result.skipped;
        };
        // An undecided line counts as skipped, the same as one that holds no message.
        keep(results[2], decided.value_or(false), read);
        using Read = replay::YtDlpLineReader::Read;
        ChatMessage viaIndex;
        const std::optional<replay::IndexedText> text = indexer.index(padded);
        // Without a valid index the line is left to the on-demand route, just as when the reader
        // itself asks for it by answering fromText.
        const Read fromIndex = text ? byIndex.read(*text, viaIndex) : Read::fromText;
        indexed += text ? 1 : 0;
        // Takes over the on-demand result for such a line, so these lines agree by construction
        // and prove nothing about the index route.
        if (fromIndex == Read::fromText)
            keep(results[0], decided.value_or(false), read);
        else
            keep(results[0], fromIndex == Read::message, viaIndex);
        ChatMessage viaDocument;
        // The document belongs to builder and is replaced by the next parse, so it is read within
        // the same turn of the loop. A text that the builder refuses also goes back to the
        // on-demand result.
        const Read fromDocument
            = builder.parse(padded).error() ? Read::fromText : byDocument.read(builder.doc, viaDocument);
        if (fromDocument == Read::fromText)
            keep(results[1], decided.value_or(false), read);
        else
            keep(results[1], fromDocument == Read::message, viaDocument);
    }
    // Guards against a comparison that passes because nearly every line fell back. The 300 varied
    // lines alone give 240 messages, so more than 240 also requires something from the lines added
    // by hand, and more than 250 lines must have been indexed.
    QVERIFY2(results[2].count() > 240 && indexed > 250,
        qPrintable(QStringLiteral("%1 messages, %2 lines indexed").arg(results[2].count()).arg(indexed)));
    QCOMPARE(described(results[0]), described(results[2]));
    QCOMPARE(described(results[1]), described(results[2]));
}

// Supplies main() with a QCoreApplication and no GUI, so the tests need no display. The include
// that follows brings in the generated moc code, as the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestReplayImporter)
#include "tst_replay_importer.moc"
