/*
 * Checks how a chat message record is read from JSON, which defaults and type rules apply on the
 * way in, which keys are left out on the way out, and what label and highlight status follow from
 * the fields. Cases mostly parse a short JSON text, build a ChatMessage through fromJson, then
 * look at its fields or compare the bytes that toJson and dumpUtf8 give. Table slots whose names
 * end in _data supply rows to the slot of the same name. The slots share no state, since each
 * builds its own messages, so they can run in any order.
 */
#include "app/chat/data/chat_message.h"
#include "platform/json/json.h"

#include <QTest>

using namespace corvalis;

namespace {

// Goes through the real parser rather than a hand-built JSON value, so a test sees the same number
// and null types that parsed text produces. A wrongly typed field surfaces here as
// json::FormatError.
ChatMessage read(const char* text) { return ChatMessage::fromJson(json::parse(text)); }

QByteArray written(const ChatMessage& m) { return json::dumpUtf8(m.toJson()); }

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test itself; it fills the table that its partner then runs through
// once per row.
class TstChatMessage : public QObject {
    Q_OBJECT

private slots:
    void onlyAnIdReadsAsDefaultsAndWritesFourKeys();
    void typeRules_data();
    void typeRules();
    void fullRecordRoundTripsInFieldOrder();
    void emptyAndAbsentTextsStayApart();
    void zeroAndAbsentNumbersStayApart();
    void publishedAtForms_data();
    void publishedAtForms();
    void enumerationValues_data();
    void enumerationValues();
    void likeCountAndUpgradeOmission();
    void membershipLabel_data();
    void membershipLabel();
    void highlightEvents();
};

void TstChatMessage::onlyAnIdReadsAsDefaultsAndWritesFourKeys()
{
    const ChatMessage m = read(R"({"id":"m1"})");
    QCOMPARE(m.id, QStringLiteral("m1"));
    QCOMPARE(m.authorName, QStringLiteral("Unknown"));
    QCOMPARE(m.text, QString());
    // A missing time reads as the epoch marked as UTC. The flag matters, because a time without a
    // zone is written without the final Z.
    QCOMPARE(m.publishedAt, Timestamp::fromMicros(0, true));
    QVERIFY(!m.authorIsModerator && !m.authorIsOwner && !m.authorIsMember);
    QCOMPARE(m.eventKind, ChatEventKind::text);
    QCOMPARE(m.membershipType, MembershipType::unknown);
    QVERIFY(!m.likeCount && !m.memberIsUpgrade && !m.paidGbpValue && !m.authorPhotoUrl);
    // The defaults are written out, not skipped, so a record that held only an id gains the
    // literal name "Unknown" and an epoch time once it is saved.
    QCOMPARE(written(m),
        QByteArray(
            R"({"id":"m1","authorName":"Unknown","text":"","publishedAt":"1970-01-01T00:00:00.000Z"})"));

    // Empty texts stay empty; null takes the default like absence does.
    const ChatMessage empty = read(R"({"id":"m2","authorName":"","text":null,"authorIsOwner":null})");
    // QCOMPARE treats a null and an empty QString as equal, so this proves that "Unknown" was not
    // put in for an empty name, not which of the two kinds of string is held.
    QCOMPARE(empty.authorName, QString());
    QCOMPARE(empty.text, QString());
    QVERIFY(!empty.authorIsOwner);
    const ChatMessage nullName = read(R"({"id":"m3","authorName":null})");
    QCOMPARE(nullName.authorName, QStringLiteral("Unknown"));
    // Texts are taken as they stand.
    QCOMPARE(read(R"({"id":" x ","text":"  hi  "})").text, QStringLiteral("  hi  "));
}

void TstChatMessage::typeRules_data()
{
    QTest::addColumn<QByteArray>("object");
    // True when the row must end in json::FormatError, false when it must be read without one.
    QTest::addColumn<bool>("fails");

    QTest::newRow("no id") << QByteArray(R"({"text":"hi"})") << true;
    QTest::newRow("null id") << QByteArray(R"({"id":null})") << true;
    QTest::newRow("numeric id") << QByteArray(R"({"id":5})") << true;
    QTest::newRow("not an object") << QByteArray(R"(["id"])") << true;
    QTest::newRow("numeric author") << QByteArray(R"({"id":"a","authorName":3})") << true;
    QTest::newRow("numeric text") << QByteArray(R"({"id":"a","text":1})") << true;
    QTest::newRow("list photo") << QByteArray(R"({"id":"a","authorPhotoUrl":[]})") << true;
    // Only the wrong JSON type fails. A string that is no date is accepted and becomes the epoch,
    // as the publishedAt table shows.
    QTest::newRow("numeric publishedAt") << QByteArray(R"({"id":"a","publishedAt":0})") << true;
    QTest::newRow("text flag") << QByteArray(R"({"id":"a","authorIsOwner":"true"})") << true;
    QTest::newRow("numeric flag") << QByteArray(R"({"id":"a","authorIsMember":1})") << true;
    QTest::newRow("text likeCount") << QByteArray(R"({"id":"a","likeCount":"3"})") << true;
    QTest::newRow("text paidTier") << QByteArray(R"({"id":"a","paidTier":"2"})") << true;
    QTest::newRow("text paidGbpValue") << QByteArray(R"({"id":"a","paidGbpValue":"5.0"})") << true;
    QTest::newRow("numeric eventKind") << QByteArray(R"({"id":"a","eventKind":1})") << true;
    QTest::newRow("numeric membershipType") << QByteArray(R"({"id":"a","membershipType":0})") << true;
    QTest::newRow("numeric upgrade") << QByteArray(R"({"id":"a","memberIsUpgrade":0})") << true;
    QTest::newRow("bool giftCount") << QByteArray(R"({"id":"a","giftCount":true})") << true;
    QTest::newRow("numeric gifter") << QByteArray(R"({"id":"a","gifterChannelId":9})") << true;

    QTest::newRow("unknown keys ignored") << QByteArray(R"({"id":"a","capturedAt":5,"x":{"y":[]}})") << false;
    QTest::newRow("nulls everywhere") << QByteArray(R"({"id":"a","authorName":null,"publishedAt":null,
        "likeCount":null,"eventKind":null,"membershipType":null,"memberIsUpgrade":null,"paidGbpValue":null})")
                                      << false;
    // An integer is accepted where a real is expected, since JSON writers may drop the fraction
    // from a whole amount.
    QTest::newRow("integer real") << QByteArray(R"({"id":"a","paidGbpValue":5})") << false;
}

void TstChatMessage::typeRules()
{
    QFETCH(QByteArray, object);
    QFETCH(bool, fails);
    // Only FormatError is caught, so another exception type would escape the slot instead of
    // passing as the expected failure.
    bool threw = false;
    try {
        ChatMessage::fromJson(json::parse(object));
    } catch (const json::FormatError&) {
        threw = true;
    }
    QCOMPARE(threw, fails);
}

void TstChatMessage::fullRecordRoundTripsInFieldOrder()
{
    // Every key, in field order; a reader that dropped or reordered one would change the text.
    const QByteArray text
        = R"({"id":"e1","authorName":"Zoë","authorPhotoUrl":"https://p/1.png",)"
          R"("authorChannelId":"UC1","text":"thanks “all” — 🎉","publishedAt":"2024-03-01T12:00:00.123456Z",)"
          R"("authorIsModerator":true,"authorIsOwner":true,"authorIsMember":true,)"
          R"("parentAuthorName":"Bob","parentId":"p1","likeCount":7,"eventKind":"superChat",)"
          R"("paidAmount":"¥1,500","paidTier":3,"paidAmountGbp":"£7.90","paidCurrency":"JPY",)"
          R"("paidGbpValue":7.9,"membershipType":"milestone","memberLevelName":"Gold",)"
          R"("memberMonths":12,"memberIsUpgrade":false,"giftCount":5,"giftLevelName":"Silver",)"
          R"("gifterChannelId":"UC2"})";
    const ChatMessage m = ChatMessage::fromJson(json::parse(text));
    QCOMPARE(m.authorName, QStringLiteral("Zoë"));
    QCOMPARE(m.paidAmount, std::optional<QString>(QStringLiteral("¥1,500")));
    // The remainder drops the whole seconds and leaves the fraction, .123456, which would end in
    // 123000 if the time were cut to milliseconds.
    QCOMPARE(m.publishedAt.micros() % 1000000, 123456);
    // A present false is distinct from an absent flag, and the byte comparison below relies on it
    // being written.
    QCOMPARE(m.memberIsUpgrade, std::optional<bool>(false));
    QCOMPARE(m.paidGbpValue, std::optional<double>(7.9));
    QCOMPARE(written(m), text);
    // Feeds the JSON value straight back without dumping and parsing it, so the value toJson
    // builds must itself have the types fromJson accepts.
    QCOMPARE(written(ChatMessage::fromJson(m.toJson())), text);

    // A whole pound value stays a real in the written form.
    ChatMessage whole = m;
    whole.paidGbpValue = 5.0;
    QVERIFY(written(whole).contains(R"("paidGbpValue":5.0,)"));
}

void TstChatMessage::emptyAndAbsentTextsStayApart()
{
    // An empty optional text is written back as an empty key, an absent one not at all; a compact record
    // that held both as a null string would drop the one or invent the other.
    const ChatMessage m = read(R"({"id":"e","paidAmount":"","authorPhotoUrl":null,"parentId":"p"})");
    QVERIFY(m.paidAmount.has_value());
    // This would pass for a null string too, so the has_value check before it is what proves the
    // key was seen.
    QCOMPARE(*m.paidAmount, QString());
    QVERIFY(!m.authorPhotoUrl.has_value());
    // The comparisons with nullopt and with a plain string are written out inside QVERIFY so that
    // the field's own operators are the ones under test.
    QVERIFY(m.authorChannelId == std::nullopt);
    QVERIFY(m.parentId == QStringLiteral("p"));
    const QByteArray text = written(m);
    QVERIFY(text.contains(R"("paidAmount":"")"));
    QVERIFY(!text.contains("authorPhotoUrl"));
    QCOMPARE(written(ChatMessage::fromJson(m.toJson())), text);

    // Through std::optional and back, and from a null string, a present text stays present.
    const std::optional<QString> out = m.paidAmount;
    QVERIFY(out.has_value() && out->isEmpty());
    ChatMessage copy = m;
    copy.paidAmount = out;
    QVERIFY(copy.paidAmount == m.paidAmount);
    // Assigning a null QString counts as setting the field. Clearing it takes reset() or an empty
    // optional, both tried below.
    copy.paidCurrency = QString();
    QVERIFY(copy.paidCurrency.has_value());
    QVERIFY(!(copy.paidCurrency == std::nullopt));
    copy.paidCurrency.reset();
    QVERIFY(!copy.paidCurrency);
    QCOMPARE(copy.paidCurrency.value_or(QStringLiteral("GBP")), QStringLiteral("GBP"));
    copy.paidCurrency = std::optional<QString>();
    QVERIFY(!copy.paidCurrency.has_value());
}

void TstChatMessage::zeroAndAbsentNumbersStayApart()
{
    const ChatMessage m = read(R"({"id":"n","paidTier":0,"paidGbpValue":0.0,"memberMonths":null})");
    // Zero is a real value for these fields: it must not read as absent, and the written text
    // further down must still hold it.
    QVERIFY(m.paidTier == qint64(0));
    QVERIFY(m.paidGbpValue.has_value() && *m.paidGbpValue == 0.0);
    QVERIFY(!m.memberMonths && !m.giftCount && !m.likeCount);
    // The fallback is returned only because giftCount is absent; a stored 0 would come back as 0.
    QCOMPARE(m.giftCount.value_or(-1), qint64(-1));
    const QByteArray text = written(m);
    QVERIFY(text.contains(R"("paidTier":0,)"));
    QVERIFY(text.contains(R"("paidGbpValue":0.0)"));
    QVERIFY(!text.contains("memberMonths") && !text.contains("giftCount"));

    ChatMessage copy = m;
    // Taken before the reset, so the optional keeps its own 0 and can restore the field
    // afterwards.
    const std::optional<qint64> tier = copy.paidTier;
    QCOMPARE(tier, std::optional<qint64>(0));
    copy.paidTier.reset();
    QVERIFY(copy.paidTier == std::nullopt);
    copy.paidTier = tier;
    QVERIFY(copy.paidTier == m.paidTier);
    copy.paidGbpValue = std::optional<double>();
    QVERIFY(!(copy.paidGbpValue == m.paidGbpValue));
    // The least 64-bit integer is the one count the record cannot hold: it reads as none, not as a count.
    QVERIFY(!read(R"({"id":"n","giftCount":-9223372036854775808})").giftCount);
}

void TstChatMessage::publishedAtForms_data()
{
    QTest::addColumn<QByteArray>("object");
    // The form expected after writing. The fraction has three digits when the time falls on a
    // whole millisecond and six otherwise: .120 stays .120, while one microsecond gives .000001.
    QTest::addColumn<QString>("writtenIso");
    QTest::addColumn<bool>("utc");

    QTest::newRow("Z, no fraction") << QByteArray(R"({"id":"a","publishedAt":"2024-03-01T12:00:00Z"})")
                                    << "2024-03-01T12:00:00.000Z" << true;
    QTest::newRow("Z, millis") << QByteArray(R"({"id":"a","publishedAt":"2024-03-01T12:00:00.120Z"})")
                               << "2024-03-01T12:00:00.120Z" << true;
    QTest::newRow("Z, micros") << QByteArray(R"({"id":"a","publishedAt":"2024-03-01T12:00:00.000001Z"})")
                               << "2024-03-01T12:00:00.000001Z" << true;
    // 12:30 at +01:00 is 11:30 UTC. The offset itself is not kept, so the record is written with
    // Z.
    QTest::newRow("offset goes to UTC")
        << QByteArray(R"({"id":"a","publishedAt":"2024-03-01T12:30:00+01:00"})") << "2024-03-01T11:30:00.000Z"
        << true;
    // Without a zone the time is not taken as UTC, so it is written with no suffix; .5 is padded
    // to .500.
    QTest::newRow("no zone stays local") << QByteArray(R"({"id":"a","publishedAt":"2024-03-01T12:00:00.5"})")
                                         << "2024-03-01T12:00:00.500" << false;
    // Text that cannot be read as a date does not throw; it gives the same epoch value as a
    // missing or null key.
    QTest::newRow("not a date") << QByteArray(R"({"id":"a","publishedAt":"yesterday"})")
                                << "1970-01-01T00:00:00.000Z" << true;
    QTest::newRow("empty") << QByteArray(R"({"id":"a","publishedAt":""})") << "1970-01-01T00:00:00.000Z"
                           << true;
    QTest::newRow("null") << QByteArray(R"({"id":"a","publishedAt":null})") << "1970-01-01T00:00:00.000Z"
                          << true;
}

void TstChatMessage::publishedAtForms()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, writtenIso);
    QFETCH(bool, utc);
    const ChatMessage m = ChatMessage::fromJson(json::parse(object));
    QCOMPARE(m.publishedAt.isUtc(), utc);
    // Reads the string from the JSON value, so this checks the time's spelling apart from the rest
    // of the record.
    QCOMPARE(json::toQString(m.toJson()["publishedAt"]), writtenIso);
}

void TstChatMessage::enumerationValues_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<ChatEventKind>("kind");
    QTest::addColumn<MembershipType>("type");
    QTest::addColumn<QByteArray>("writtenTail");

    const QByteArray head = R"({"id":"a",)";
    // Left without a closing brace so that a row can append its own keys. In the rows + binds
    // tighter than <<, so each joined text lands in a single column.
    const QByteArray base = R"("text":"","publishedAt":"1970-01-01T00:00:00.000Z")";
    QTest::newRow("superChat") << head + R"("eventKind":"superChat"})" << ChatEventKind::superChat
                               << MembershipType::unknown << base + R"(,"eventKind":"superChat"})";
    QTest::newRow("superSticker") << head + R"("eventKind":"superSticker"})" << ChatEventKind::superSticker
                                  << MembershipType::unknown << base + R"(,"eventKind":"superSticker"})";
    // Names match by exact case. One that does not match falls back to text, which is not written,
    // so the original spelling is lost on saving.
    QTest::newRow("letter case differs") << head + R"("eventKind":"SuperChat"})" << ChatEventKind::text
                                         << MembershipType::unknown << base + "}";
    QTest::newRow("text spelled out")
        << head + R"("eventKind":"text"})" << ChatEventKind::text << MembershipType::unknown << base + "}";
    QTest::newRow("new") << head + R"("eventKind":"membership","membershipType":"new"})"
                         << ChatEventKind::membership << MembershipType::newMember
                         << base + R"(,"eventKind":"membership","membershipType":"new"})";
    // The JSON value for newMember is "new". The enumerator's own name reads as unknown, and the
    // key then disappears from the output while eventKind stays.
    QTest::newRow("enum name is not the value")
        << head + R"("eventKind":"membership","membershipType":"newMember"})" << ChatEventKind::membership
        << MembershipType::unknown << base + R"(,"eventKind":"membership"})";
    // The membership type is read and written whatever the event kind is; here the kind is still
    // text.
    QTest::newRow("gift") << head + R"("membershipType":"gift"})" << ChatEventKind::text
                          << MembershipType::gift << base + R"(,"membershipType":"gift"})";
    QTest::newRow("giftReceived") << head + R"("membershipType":"giftReceived"})" << ChatEventKind::text
                                  << MembershipType::giftReceived
                                  << base + R"(,"membershipType":"giftReceived"})";
    QTest::newRow("milestone") << head + R"("membershipType":"milestone"})" << ChatEventKind::text
                               << MembershipType::milestone << base + R"(,"membershipType":"milestone"})";
}

void TstChatMessage::enumerationValues()
{
    QFETCH(QByteArray, object);
    QFETCH(ChatEventKind, kind);
    QFETCH(MembershipType, type);
    QFETCH(QByteArray, writtenTail);
    const ChatMessage m = ChatMessage::fromJson(json::parse(object));
    QCOMPARE(m.eventKind, kind);
    QCOMPARE(m.membershipType, type);
    // The fixed start plus the row's tail is the whole record, so an extra or misplaced key fails
    // as surely as a missing one.
    QCOMPARE(written(m), QByteArray(R"({"id":"a","authorName":"Unknown",)") + writtenTail);
}

void TstChatMessage::likeCountAndUpgradeOmission()
{
    QCOMPARE(read(R"({"id":"a","likeCount":0})").likeCount, std::optional<qint64>(0));
    QCOMPARE(read(R"({"id":"a","likeCount":-3})").likeCount, std::optional<qint64>(-3));
    // A fraction is cut off, not rounded: 2.7 gives 2, where rounding would give 3.
    QCOMPARE(read(R"({"id":"a","likeCount":2.7})").likeCount, std::optional<qint64>(2));
    // Zero and negative like counts are held in memory but dropped on writing, so they come back
    // as absent after a save. This differs from paidTier, where 0 is written.
    QVERIFY(!written(read(R"({"id":"a","likeCount":0})")).contains("likeCount"));
    QVERIFY(!written(read(R"({"id":"a","likeCount":-3})")).contains("likeCount"));
    QVERIFY(written(read(R"({"id":"a","likeCount":2.7})")).endsWith(R"("likeCount":2})"));

    // Unlike the author flags, this one is optional, and an explicit false is kept because it says
    // more than an absent key.
    QVERIFY(written(read(R"({"id":"a","memberIsUpgrade":false})")).endsWith(R"("memberIsUpgrade":false})"));
    QVERIFY(!written(read(R"({"id":"a"})")).contains("memberIsUpgrade"));
    // False flags are left out, a true one is written.
    const QByteArray flags = written(read(R"({"id":"a","authorIsModerator":false,"authorIsMember":true})"));
    QVERIFY(!flags.contains("authorIsModerator"));
    QVERIFY(flags.endsWith(R"("authorIsMember":true})"));
}

void TstChatMessage::membershipLabel_data()
{
    // Holds bare key and value pairs without braces, so the test can wrap the same fields once as
    // a membership event and once as a plain message.
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("label");

    QTest::newRow("new") << QByteArray(R"("membershipType":"new")") << "New member";
    QTest::newRow("new with level") << QByteArray(R"("membershipType":"new","memberLevelName":"Gold")")
                                    << "New member · Gold";
    // The upgrade flag replaces the opening words and leaves the level part alone. Only true does
    // so; false gives the same label as no flag.
    QTest::newRow("upgrade") << QByteArray(
        R"("membershipType":"new","memberIsUpgrade":true,"memberLevelName":"Gold")")
                             << "Upgraded · Gold";
    QTest::newRow("not an upgrade") << QByteArray(R"("membershipType":"new","memberIsUpgrade":false)")
                                    << "New member";
    // An absent count is shown as 0, and without a level the separator is left out too.
    QTest::newRow("gift bare") << QByteArray(R"("membershipType":"gift")") << "Gifted 0";
    // With both levels present the gift level wins; the member level serves only when there is
    // none, as the next row shows.
    QTest::newRow("gift count and gift level") << QByteArray(
        R"("membershipType":"gift","giftCount":5,"giftLevelName":"Silver","memberLevelName":"Gold")")
                                               << "Gifted 5 · Silver";
    QTest::newRow("gift falls back to member level")
        << QByteArray(R"("membershipType":"gift","giftCount":2,"memberLevelName":"Gold")")
        << "Gifted 2 · Gold";
    QTest::newRow("gift received") << QByteArray(R"("membershipType":"giftReceived")") << "Gift received";
    // The level goes in brackets here, where the other labels put it after a dot.
    QTest::newRow("gift received with level")
        << QByteArray(R"("membershipType":"giftReceived","memberLevelName":"Gold")")
        << "Gift received (Gold)";
    QTest::newRow("milestone") << QByteArray(
        R"("membershipType":"milestone","memberMonths":12,"memberLevelName":"Gold")")
                               << "Member 12 months · Gold";
    // Without a month count the number gives way to the word "milestone", so the label never
    // claims 0 months.
    QTest::newRow("milestone without months")
        << QByteArray(R"("membershipType":"milestone")") << "Member milestone";
    // "other" matches no type and reads as unknown, which still gets a general label because the
    // event is a membership one.
    QTest::newRow("unknown") << QByteArray(R"("membershipType":"other")") << "Membership";
}

void TstChatMessage::membershipLabel()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, label);
    const QByteArray object = R"({"id":"a","eventKind":"membership",)" + fields + "}";
    QCOMPARE(ChatMessage::fromJson(json::parse(object)).membershipLabel(), label);
    // Only membership events have a label.
    const QByteArray asText = R"({"id":"a",)" + fields + "}";
    QCOMPARE(ChatMessage::fromJson(json::parse(asText)).membershipLabel(), QString());
}

void TstChatMessage::highlightEvents()
{
    // A default-built message is a plain text one, the case that must not be highlighted.
    ChatMessage m;
    QVERIFY(!m.isHighlightEvent());
    // Only eventKind changes between passes, so the result must follow from the kind alone, with
    // no amount or membership type set. A new highlighted kind has to be added to this list to be
    // covered.
    for (auto kind : { ChatEventKind::superChat, ChatEventKind::superSticker, ChatEventKind::membership }) {
        m.eventKind = kind;
        QVERIFY(m.isHighlightEvent());
    }
}

// Supplies main() with a core application only, so the test runs without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TstChatMessage)
#include "tst_chat_message.moc"
