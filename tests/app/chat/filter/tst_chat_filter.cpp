/*
 * Table-driven Qt tests for sorting chat messages: which ones a set of filter settings keeps,
 * which texts count as questions, spam or mentions, and which topics a run of messages yields. The
 * engine tests send one fixed feed through ChatFilterEngine::apply, with and without a cache
 * passed in, and compare the ids that come back. The topic tests turn plain strings into messages,
 * mine them and compare "label=count" strings. Both forms keep the order of the result, so a wrong
 * order fails just like a wrong member. The remaining tests call one text rule directly, and two
 * look at how a cache behaves when it is reused.
 */
#include "app/chat/filter/chat_filter_engine.h"
#include "app/chat/filter/message_text_cache.h"
#include "app/chat/filter/question_detector.h"
#include "app/chat/filter/spam_filter.h"
#include "app/chat/filter/thread_grouper.h"
#include "app/chat/filter/topic_bucketer.h"
#include "app/chat/filter/topic_miner.h"

#include <QTest>

using namespace corvalis;

namespace {

// Separate bits, so roles can be joined with |. owner | moderator is 3 and sets both flags in
// msg(), while viewer is 0 and sets none.
enum Role { viewer = 0, owner = 1, moderator = 2, member = 4 };

// roles is an int because joining two enumerators with | yields an int, not a Role.
ChatMessage msg(const QString& id, const QString& author, const QString& text, int roles = viewer,
    ChatEventKind kind = ChatEventKind::text)
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    // The masked bit becomes a bool: for owner | moderator, 3 & 1 and 3 & 2 are both non-zero, and
    // 3 & 4 is 0.
    m.authorIsOwner = roles & owner;
    m.authorIsModerator = roles & moderator;
    m.authorIsMember = roles & member;
    m.eventKind = kind;
    return m;
}

// Keeps order and duplicates, so a comparison of ids also notices a message that was moved or
// returned twice.
QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList out;
    for (const ChatMessage& m : messages)
        out.append(m.id);
    return out;
}

// A small feed where each message is there to tell one rule apart.
QList<ChatMessage> feed()
{
    // The expected lists in engine_data() follow this order, so moving, adding or rewording a
    // message can change many rows. "om" has two roles and also two topic words, "mic" and
    // "stream"; "t1" has a trailing blank in its author name and mentions Alice in its text.
    return {
        msg("q1", "Viewer", "what time is it"),
        msg("q2", "Alice", "ok?"),
        msg("n1", "ALICE", "somehow this works"),
        msg("o1", "Host", "welcome all", owner),
        msg("m1", "Mod", "lol", moderator),
        msg("om", "HostMod", "my mic is on stream", owner | moderator),
        msg("sc", "Payer", "", viewer, ChatEventKind::superChat),
        msg("ss", "Sticker", "hi", viewer, ChatEventKind::superSticker),
        msg("mb", "Member", "thanks", member, ChatEventKind::membership),
        msg("t1", "Alice ", "@Alice thanks"),
        msg("t2", "alice2", "@alice. cool"),
        msg("b1", "Bob", "new camera lens"),
        msg("bl", "Blank", "   "),
    };
}

// Each text becomes one message with its index as id and the same author. Names to be excluded are
// given through authors, apart from the messages themselves.
QList<MinedTopic> mineTexts(
    const QStringList& texts, const QSet<QString>& authors = {}, const QSet<QString>& ignored = {})
{
    QList<ChatMessage> messages;
    for (qsizetype i = 0; i < texts.size(); ++i)
        messages.append(msg(QString::number(i), QStringLiteral("someone"), texts[i]));
    return TopicMiner::mine(messages, authors, ignored);
}

// Puts label and count in one string, which makes the rows of topics_data() short and lets one
// comparison cover label, count and rank.
QStringList shown(const QList<MinedTopic>& topics)
{
    QStringList out;
    for (const MinedTopic& t : topics)
        out.append(t.label + u'=' + QString::number(t.count));
    return out;
}

// Each entry becomes a message of its own in mineTexts(), so repeat("gpu", 2) means two messages
// with the word, not one message that says it twice.
QStringList repeat(const QString& text, int times) { return QStringList(qsizetype(times), text); }

} // namespace

// Lets a test table hold a FilterSettings column, since QTest keeps its cells by meta-type. The
// macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(FilterSettings)

class TstChatFilter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
    // table for the slot with the same name without the ending. Rename both together, or QFETCH
    // finds no table to read.
    void lensNames_data();
    void lensNames();
    void engine_data();
    void engine();
    void neutralFilterKeepsEverythingAndShares();
    void copyWithAuthor();
    void spam_data();
    void spam();
    void questions_data();
    void questions();
    void mentions_data();
    void mentions();
    void buckets_data();
    void buckets();
    void cacheNeverServesAnotherMessagesAnswers();
    void cacheStaysBounded();

    void topics_data();
    void topics();
    void topicLabelsAndExclusions();
    void matchesAny();
};

void TstChatFilter::lensNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ChatLens>("lens");
    QTest::newRow("all") << "all" << ChatLens::all;
    QTest::newRow("questions") << "questions" << ChatLens::questions;
    QTest::newRow("owner") << "owner" << ChatLens::owner;
    QTest::newRow("moderators") << "moderators" << ChatLens::moderators;
    QTest::newRow("ownerAndMods") << "ownerAndMods" << ChatLens::ownerAndMods;
    QTest::newRow("watchList") << "watchList" << ChatLens::watchList;
    QTest::newRow("paidAndMembers") << "paidAndMembers" << ChatLens::paidAndMembers;
    // A second spelling that is accepted on input for the same lens as "ownerAndMods".
    QTest::newRow("staff") << "staff" << ChatLens::ownerAndMods;
    // Names are matched with their letter case, and whatever is not recognised falls back to the
    // lens that keeps everything instead of failing.
    QTest::newRow("letter case") << "Owner" << ChatLens::all;
    QTest::newRow("empty") << "" << ChatLens::all;
    QTest::newRow("unknown") << "mentions" << ChatLens::all;
}

void TstChatFilter::lensNames()
{
    QFETCH(QString, name);
    QFETCH(ChatLens, lens);
    QCOMPARE(ChatLensX::fromName(name), lens);
    // The round trip starts from the lens and not from the name, so it also holds for "staff" and
    // for unknown names, whose text need not come back.
    QCOMPARE(ChatLensX::fromName(ChatLensX::name(lens)), lens);
}

void TstChatFilter::engine_data()
{
    QTest::addColumn<FilterSettings>("settings");
    QTest::addColumn<QStringList>("expected");

    // Leaves the other settings at their defaults, so a row made with it tests the lens alone.
    const auto lens = [](ChatLens l) {
        FilterSettings s;
        s.lens = l;
        return s;
    };
    // "q1" passes by its first word without a question mark, "q2" by its mark alone. "n1" has
    // "how" only inside "somehow" and stays out.
    QTest::newRow("questions") << lens(ChatLens::questions) << QStringList { "q1", "q2" };
    QTest::newRow("owner") << lens(ChatLens::owner) << QStringList { "o1", "om" };
    QTest::newRow("moderators") << lens(ChatLens::moderators) << QStringList { "m1", "om" };
    // "om" is both owner and moderator but must appear once, at its place in the feed.
    QTest::newRow("owner and mods") << lens(ChatLens::ownerAndMods) << QStringList { "o1", "m1", "om" };
    // "sc" has an empty text and still passes, because this lens does not look at what was
    // written.
    QTest::newRow("paid and members") << lens(ChatLens::paidAndMembers) << QStringList { "sc", "ss", "mb" };
    // An empty watch list keeps nobody; it does not mean "no restriction".
    QTest::newRow("watch list, no members") << lens(ChatLens::watchList) << QStringList {};

    FilterSettings watch = lens(ChatLens::watchList);
    // Given in lower case, this has to match the authors "Alice" and "ALICE".
    watch.watchListMembers = { "alice" };
    // "Alice " (trailing blank) and "alice2" are other people.
    QTest::newRow("watch list") << watch << QStringList { "q2", "n1" };
    FilterSettings membersIgnored;
    membersIgnored.watchListMembers = { "nobody" };
    QTest::newRow("members only matter to the watch-list lens") << membersIgnored << ids(feed());

    // Four of the 13 messages go: "lol", the empty Super Chat, the sticker's "hi" and the blank
    // text. Paid messages are therefore not exempt from the spam rule.
    FilterSettings spam;
    spam.hideSpam = true;
    QTest::newRow("hide spam") << spam
                               << QStringList { "q1", "q2", "n1", "o1", "om", "mb", "t1", "t2", "b1" };

    // "om" holds a word for both topics. A message belongs to one topic only, so it shows up here
    // and is absent from the Video row below.
    FilterSettings audio;
    audio.topic = QStringLiteral("Audio");
    QTest::newRow("topic Audio wins over Video") << audio << QStringList { "om" };
    FilterSettings video;
    video.topic = QStringLiteral("Video");
    QTest::newRow("topic Video") << video << QStringList { "b1" };
    // Setting the topic to an empty string differs from leaving it unset: unset keeps all
    // messages, empty matches none.
    FilterSettings emptyTopic;
    emptyTopic.topic = QString();
    QTest::newRow("empty topic keeps none") << emptyTopic << QStringList {};
    FilterSettings unknownTopic;
    unknownTopic.topic = QStringLiteral("audio");
    QTest::newRow("topic compared exactly") << unknownTopic << QStringList {};

    FilterSettings mentions;
    mentions.author = QStringLiteral("alice");
    // Own messages by any letter case, and "@Alice"; not "@alice." (the full stop is part of that handle).
    QTest::newRow("author with mentions") << mentions << QStringList { "q2", "n1", "t1" };
    // With authorExact the mention no longer counts, so "t1" drops out: its own author is "Alice "
    // with a blank, which is not "alice".
    FilterSettings exact = mentions;
    exact.authorExact = true;
    QTest::newRow("author exact") << exact << QStringList { "q2", "n1" };
    // The blank is not trimmed, so the name equals the author of "t1" only. No mention can match
    // it, because a handle ends before a blank.
    FilterSettings blankAuthor;
    blankAuthor.author = QStringLiteral("Alice ");
    QTest::newRow("author with a blank only by own name") << blankAuthor << QStringList { "t1" };

    FilterSettings keyword;
    keyword.keyword = QStringLiteral("THANKS");
    QTest::newRow("keyword ignores letter case") << keyword << QStringList { "mb", "t1" };
    // Unlike an empty topic, an empty keyword sets no condition.
    FilterSettings emptyKeyword;
    emptyKeyword.keyword = QString();
    QTest::newRow("empty keyword keeps all") << emptyKeyword << ids(feed());

    // The lens leaves "q1" and "q2", neither is spam, and the keyword then removes "ok?". Settings
    // narrow each other and are not alternatives.
    FilterSettings combined;
    combined.lens = ChatLens::questions;
    combined.hideSpam = true;
    combined.keyword = QStringLiteral("time");
    QTest::newRow("every test must pass") << combined << QStringList { "q1" };
}

void TstChatFilter::engine()
{
    QFETCH(FilterSettings, settings);
    QFETCH(QStringList, expected);
    const QList<ChatMessage> messages = feed();
    // Without a cache argument, apply() uses the shared cache, which may already hold answers from
    // earlier rows.
    QCOMPARE(ids(ChatFilterEngine::apply(messages, settings)), expected);
    // A fresh cache and the shared one must agree, also on a second, warm pass.
    MessageTextCache cache;
    QCOMPARE(ids(ChatFilterEngine::apply(messages, settings, cache)), expected);
    QCOMPARE(ids(ChatFilterEngine::apply(messages, settings, cache)), expected);
    // Filtering must leave the caller's list as it was.
    QCOMPARE(ids(messages), ids(feed()));
}

// Default settings keep all 13 messages, the blank and the spam ones included, and an empty feed
// gives an empty result.
void TstChatFilter::neutralFilterKeepsEverythingAndShares()
{
    const QList<ChatMessage> messages = feed();
    const QList<ChatMessage> kept = ChatFilterEngine::apply(messages, FilterSettings());
    QCOMPARE(ids(kept), ids(messages));
    QVERIFY(ChatFilterEngine::apply({}, FilterSettings()).isEmpty());
}

// copyWith() has to tell three cases apart: no argument keeps the author, std::nullopt clears it,
// and a text replaces it. The lens and the keyword are carried over.
void TstChatFilter::copyWithAuthor()
{
    FilterSettings s;
    s.lens = ChatLens::questions;
    s.keyword = QStringLiteral("k");
    s.author = QStringLiteral("bob");
    QCOMPARE(s.copyWith().author, std::optional<QString>(QStringLiteral("bob")));
    QCOMPARE(s.copyWith(std::nullopt).author, std::nullopt);
    const FilterSettings changed = s.copyWith(QStringLiteral("carol"));
    QCOMPARE(changed.author, std::optional<QString>(QStringLiteral("carol")));
    QCOMPARE(changed.lens, ChatLens::questions);
    QCOMPARE(changed.keyword, s.keyword);
}

void TstChatFilter::spam_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spam");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << " \t " << true;
    // Text without a letter or digit counts as spam, whatever its length.
    QTest::newRow("punctuation") << "!!!" << true;
    QTest::newRow("emoji") << "😂😂🔥" << true;
    // A lone digit is kept although a lone "W" is not, so length alone does not decide.
    QTest::newRow("one digit") << "8" << false;
    QTest::newRow("W") << "W" << true;
    QTest::newRow("LOL!!!") << "LOL!!!" << true;
    // Blanks around the text and punctuation after it are ignored before it is compared with the
    // known reactions.
    QTest::newRow("gg!") << "  gg! " << true;
    QTest::newRow("two words joined into a reaction") << "l o" << false;
    // The reaction has to be the whole text; a further word makes it a message worth keeping.
    QTest::newRow("gg wp") << "gg wp" << false;
    QTest::newRow("yes yes") << "yes yes" << false;
    QTest::newRow("no no no") << "no no no" << false;
    // Three equal characters are the limit: "aaa" is spam and "aa" is not.
    QTest::newRow("aaa") << "aaa" << true;
    QTest::newRow("aa") << "aa" << false;
    QTest::newRow("symbols then repeats") << "!!!hhhh" << true;
    QTest::newRow("7777") << "7777" << true;
    // Blanks do not break a run of one character, yet "no no no" above is kept, because its
    // characters differ.
    QTest::newRow("repeated letter over words") << "a a a" << true;
    QTest::newRow("sentence") << "great stream today" << false;
    QTest::newRow("other script") << "ありがとう" << false;
    // Each of these letters takes two UTF-16 units in a QString. A check of single QChars would
    // see surrogates instead of letters and take the text for mere symbols.
    QTest::newRow("letters outside the BMP") << "𝒜𝒷𝒸" << false;
}

void TstChatFilter::spam()
{
    QFETCH(QString, text);
    QFETCH(bool, spam);
    QCOMPARE(SpamFilter::isSpam(text), spam);
}

// Two ways lead to a question: a mark anywhere in the text, or a question word as its first whole
// word. The rows that expect false come close to the second without meeting it.
void TstChatFilter::questions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("question");
    QTest::newRow("question word") << "what time is it" << true;
    QTest::newRow("question mark") << "ok?" << true;
    QTest::newRow("mark anywhere") << "this? fine" << true;
    QTest::newRow("word not at start") << "somehow this works" << false;
    QTest::newRow("word must be whole") << "however you like" << false;
    QTest::newRow("leading blanks, capitals") << "   How do I join" << true;
    QTest::newRow("Is") << "Is this live" << true;
    QTest::newRow("anyone know") << "anyone know the song" << true;
    QTest::newRow("anybody") << "ANYBODY here" << true;
    // "how's" counts as "how", while "however" above does not, since there the word goes on with a
    // letter.
    QTest::newRow("apostrophe ends the word") << "how's it going" << true;
    QTest::newRow("does") << "does it work" << true;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("statement") << "nice stream" << false;
}

void TstChatFilter::questions()
{
    QFETCH(QString, text);
    QFETCH(bool, question);
    QCOMPARE(QuestionDetector::isQuestion(text), question);
}

void TstChatFilter::mentions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("handles");
    QTest::newRow("none") << "no mentions" << QStringList {};
    QTest::newRow("lower-cased") << "@Alice thanks" << QStringList { "alice" };
    // This is why "@alice. cool" in the feed is no mention of "alice": the handle read from it is
    // "alice.".
    QTest::newRow("trailing full stop kept") << "thanks @alice." << QStringList { "alice." };
    // Handles are lower-cased before duplicates are dropped, so "@a_b" and "@A_B" give one entry.
    QTest::newRow("several, deduplicated") << "@a_b @Bob-x and @A_B" << QStringList { "a_b", "bob-x" };
    QTest::newRow("must start with a word character") << "@.x @-y @" << QStringList {};
    QTest::newRow("non-ASCII ends the handle") << "@zoë hi" << QStringList { "zo" };
    // An overlong handle is shortened, not rejected: of 50 letters the first 41 remain.
    QTest::newRow("cut at 41 characters") << "@" + QString(50, u'a') << QStringList { QString(41, u'a') };
}

void TstChatFilter::mentions()
{
    QFETCH(QString, text);
    QFETCH(QStringList, handles);
    // Compared as sets, so the order of the handles in a row means nothing.
    const QSet<QString> expected(handles.cbegin(), handles.cend());
    QCOMPARE(ThreadGrouper::mentionsIn(text), expected);
}

// Words are looked for inside other words too: "stream" in "livestream", "how" in "show". Where
// several topics fit, their order decides, as in the first row.
void TstChatFilter::buckets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bucket"); // empty: none
    QTest::newRow("audio before video") << "my MIC is on stream"
                                        << "Audio";
    QTest::newRow("substring: livestream") << "great livestream"
                                           << "Video";
    QTest::newRow("substring: program") << "what program"
                                        << "PC & specs";
    QTest::newRow("substring: show") << "what a show"
                                     << "Setup & how-to";
    QTest::newRow("epic has no pc") << "epic"
                                    << "";
    QTest::newRow("pound sign") << "worth £20"
                                << "Pricing";
    QTest::newRow("dollar sign") << "$5"
                                 << "Pricing";
    QTest::newRow("nothing") << "hello there"
                             << "";
}

void TstChatFilter::buckets()
{
    QFETCH(QString, text);
    QFETCH(QString, bucket);
    // A text without a topic gives an empty optional, shown here as the empty string the table
    // uses.
    QCOMPARE(TopicBucketer::bucketFor(text).value_or(QString()), bucket);
}

void TstChatFilter::cacheNeverServesAnotherMessagesAnswers()
{
    // One cache serves all the steps below on purpose, so that answers stored by an earlier step
    // could leak into a later one.
    MessageTextCache cache;
    FilterSettings questions;
    questions.lens = ChatLens::questions;
    QCOMPARE(ids(ChatFilterEngine::apply({ msg("x", "A", "why?") }, questions, cache)), QStringList { "x" });
    // The same id with another text (a different feed, a rebuilt record) is worked out afresh.
    QCOMPARE(ids(ChatFilterEngine::apply({ msg("x", "A", "fine") }, questions, cache)), QStringList {});
    // A record rebuilt from another one shares its id's storage; a changed text must still be seen.
    const ChatMessage original = msg("y", "A", "how?");
    ChatMessage rebuilt = original;
    rebuilt.text = QStringLiteral("fine");
    // Only the original is a question, so one "y" is right. A cache that looked at the id alone
    // would give the second message the first one's answer, and return two or none. Both orders
    // are tried for that reason.
    QCOMPARE(ids(ChatFilterEngine::apply({ original, rebuilt }, questions, cache)), QStringList { "y" });
    QCOMPARE(ids(ChatFilterEngine::apply({ rebuilt, original }, questions, cache)), QStringList { "y" });
    FilterSettings byAuthor;
    byAuthor.author = QStringLiteral("b");
    byAuthor.authorExact = true;
    // Id "x" was last seen with the same text but author "A", so a change of author alone must be
    // noticed as well.
    QCOMPARE(ids(ChatFilterEngine::apply({ msg("x", "B", "fine") }, byAuthor, cache)), QStringList { "x" });
}

void TstChatFilter::cacheStaysBounded()
{
    // With 100 messages against a limit of 8, entries must be dropped during a pass.
    MessageTextCache cache(8);
    FilterSettings spam;
    spam.hideSpam = true;
    QList<ChatMessage> messages;
    for (int i = 0; i < 100; ++i)
        messages.append(
            msg(QString::number(i), "A", i % 2 ? QStringLiteral("lol") : QStringLiteral("real words")));
    for (int round = 0; round < 3; ++round) {
        // Odd numbers say "lol" and are hidden, which leaves 50. The count has to stay the same in
        // each round, even for messages whose answers were dropped and are worked out again.
        QCOMPARE(ChatFilterEngine::apply(messages, spam, cache).size(), 50);
        // The cache may go over its limit for a while, but not beyond twice the limit, 2 * 8 = 16.
        QVERIFY(cache.size() <= 16);
    }
}

void TstChatFilter::topics_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("ignored");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty feed") << QStringList {} << QStringList {} << QStringList {};
    // A topic needs three messages. The next row reaches exactly three, as five uses in one
    // message count once.
    QTest::newRow("two messages are too few") << repeat("gpu", 2) << QStringList {} << QStringList {};
    QTest::newRow("once per message") << (QStringList { "gpu gpu gpu gpu gpu" } + repeat("gpu", 2))
                                      << QStringList {} << QStringList { "gpu=3" };
    // Five messages are more than enough, so the empty result comes from the words themselves.
    QTest::newRow("stop words and short words")
        << repeat("the it is ok an go", 5) << QStringList {} << QStringList {};
    // "2024" is dropped though it occurs as often as "3rd", and no phrase is built from the two.
    QTest::newRow("digits only never, 3rd can")
        << repeat("2024 3rd", 3) << QStringList {} << QStringList { "3rd=3" };
    QTest::newRow("apostrophes stay inside")
        << repeat("don't", 3) << QStringList {} << QStringList { "don't=3" };

    // "new mic" in 3, "new" in 4, "mic" in 5: 3 >= 2.4 and 3 >= 3.0, so the phrase stands for both.
    const QStringList dominated = repeat("new mic", 3) + QStringList { "new", "mic", "mic" };
    // The phrase has to reach the limit for both of its words. In the next row it still does for
    // "new" but not for "mic", and so both words stay listed.
    QTest::newRow("phrase dominates") << dominated << QStringList {} << QStringList { "new mic=3" };
    // With "mic" in 6 (3 < 3.6) neither word is dominated.
    QTest::newRow("phrase does not dominate") << (dominated + QStringList { "mic" }) << QStringList {}
                                              << QStringList { "mic=6", "new=4", "new mic=3" };
    // Ignored entries are trimmed and compared without letter case, so " MIC " removes "mic" and
    // with it "new mic".
    QTest::newRow("ignoring a word drops its phrases")
        << (dominated + QStringList { "mic" }) << QStringList { " MIC " } << QStringList { "new=4" };
    QTest::newRow("ignoring the phrase leaves its words")
        << (dominated + QStringList { "mic" }) << QStringList { "new mic" }
        << QStringList { "mic=6", "new=4" };
    // Dominance is decided before exclusions.
    QTest::newRow("dominated words stay hidden") << dominated << QStringList { "mic" } << QStringList {};
    // The phrase hides "new" and "mic" first and is then removed itself, so nothing is left.
    // Swapping the two steps would bring both words back.
    QTest::newRow("dominated words stay hidden, phrase ignored")
        << dominated << QStringList { "new mic" } << QStringList {};

    // Ten words with counts 12 down to 3; ties broken by the lower-cased key.
    QStringList many;
    const QStringList names { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
        "india", "juliet" };
    // The first four words get five messages each and the other six get four, 44 in all. "india"
    // and "juliet" tie with "echo" at 4 but come later in the alphabet, so they miss the eight
    // places.
    for (int i = 0; i < names.size(); ++i)
        many += repeat(names[i], i < 4 ? 5 : 4);
    QTest::newRow("eight best, ties alphabetical")
        << many << QStringList {}
        << QStringList { "alpha=5", "bravo=5", "charlie=5", "delta=5", "echo=4", "foxtrot=4", "golf=4",
               "hotel=4" };
    // Now "juliet" is seen first. The same result shows that ties are not settled by arrival.
    QStringList reversed = many;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("order of arrival does not matter")
        << reversed << QStringList {}
        << QStringList { "alpha=5", "bravo=5", "charlie=5", "delta=5", "echo=4", "foxtrot=4", "golf=4",
               "hotel=4" };
}

void TstChatFilter::topics()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, ignored);
    QFETCH(QStringList, expected);
    QCOMPARE(shown(mineTexts(texts, {}, QSet<QString>(ignored.cbegin(), ignored.cend()))), expected);
}

void TstChatFilter::topicLabelsAndExclusions()
{
    // The most frequent written form wins; on a tie the first seen.
    QCOMPARE(shown(mineTexts(repeat("GPU", 4) + repeat("gpu", 2))), QStringList { "GPU=6" });
    // A tie at three each, so the form seen first, "gpu", gives the label, while the count covers
    // both forms.
    QCOMPARE(shown(mineTexts(repeat("gpu", 3) + repeat("GPU", 3))), QStringList { "gpu=6" });
    // "GPU" and "gpu" tie at two. "GPU" wins as the earlier of these two, although "Gpu" with its
    // single use came before both.
    QCOMPARE(shown(mineTexts(QStringList { "Gpu", "GPU", "gpu", "GPU", "gpu" })), QStringList { "GPU=5" });

    // Chatters' names never become topics, nor do phrases holding a word of a name.
    const QStringList chatter = repeat("RetroFan", 3) + repeat("big", 3) + repeat("data", 3)
        + repeat("fan", 3) + repeat("fans", 3) + repeat("data stuff", 3);
    // A leading "@" is ignored, and each word of a longer name is excluded by itself: "big",
    // "data" and "fan".
    const QSet<QString> authors { QStringLiteral("@RetroFan"), QStringLiteral("Big Data Fan") };
    QCOMPARE(shown(mineTexts(chatter)),
        (QStringList { "data=6", "big=3", "data stuff=3", "fan=3", "fans=3", "RetroFan=3", "stuff=3" }));
    // "fans" stays because names are compared by whole words, and "data stuff" goes because it
    // contains "data", while "stuff" remains.
    QCOMPARE(shown(mineTexts(chatter, authors)), (QStringList { "fans=3", "stuff=3" }));

    // Only the last 400 messages count.
    QStringList window = repeat("oldword", 5) + repeat("filler", 400);
    // The five "oldword" messages come first of 405 and lie outside the window. Inside it, a count
    // of 5 would have been enough to list them.
    QCOMPARE(shown(mineTexts(window)), QStringList { "filler=400" });

    // Equal input, equal output.
    const QStringList busy { "New mic sounds GREAT", "new mic?", "the new MIC", "mic check", "new phone" };
    QCOMPARE(mineTexts(busy), mineTexts(busy));
    QCOMPARE((MinedTopic { "a", 3 }).toString(), QStringLiteral("MinedTopic(a, 3)"));
}

void TstChatFilter::matchesAny()
{
    // With no topics to look for, any text passes, even an empty one.
    QVERIFY(TopicMiner::matchesAny(u"", {}));
    QVERIFY(TopicMiner::matchesAny(u"My New MIC", { QStringLiteral("new mic") }));
    // Only the text is lower-cased, not the topics. Callers must pass topics in lower case, or
    // "Mic" fails to match "MIC".
    QVERIFY(!TopicMiner::matchesAny(u"My New MIC", { QStringLiteral("gpu"), QStringLiteral("Mic") }));
    // One matching topic is enough, and it may be part of a longer word.
    QVERIFY(TopicMiner::matchesAny(u"gpus", { QStringLiteral("x"), QStringLiteral("gpu") }));
}

// Runs the tests under a QCoreApplication, without a GUI. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstChatFilter)
#include "tst_chat_filter.moc"
