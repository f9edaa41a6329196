/*
 * Builds short lists of chat messages, lets deriveParticipants fold them into participants, and
 * checks grouping, roles, photos and order. The helper summary flattens a result to "name/count"
 * texts, so one comparison covers names, counts and order together. Two letter rules are checked
 * from data tables: the roster initial, which is a capital A to Z or "#", and the avatar letter,
 * which keeps the first visible character of a name whole.
 */
#include "app/chat/roster/avatar_letter.h"
#include "app/chat/roster/participant.h"

#include <QTest>

using namespace corvalis;

namespace {

// The defaults leave channel and photo absent, which is not the same as passing QString(), a value
// that is present but empty; the tests use both.
ChatMessage msg(const QString& author, std::optional<QString> channel = std::nullopt,
    std::optional<QString> photo = std::nullopt)
{
    // Counts on through the whole run, so no two messages share an id and none can pass for a
    // repeat of another.
    static int next = 0;
    ChatMessage m;
    m.id = QString::number(++next);
    m.authorName = author;
    m.authorChannelId = std::move(channel);
    m.authorPhotoUrl = std::move(photo);
    return m;
}

QStringList summary(const QList<Participant>& participants)
{
    QStringList out;
    for (const Participant& p : participants)
        out.append(p.name + u'/' + QString::number(p.messageCount));
    return out;
}

} // namespace

class TstChatRoster : public QObject {
    Q_OBJECT

private slots:
    void grouping();
    void rolesAndPhotos();
    void sortOrder();
    void initials_data();
    void initials();
    void initialsOfAList();
    void avatarLetters_data();
    void avatarLetters();
};

void TstChatRoster::grouping()
{
    // One channel under two names: the first name, two messages.
    QCOMPARE(
        summary(deriveParticipants({ msg("Ann", "UC1"), msg("Ann B", "UC1") })), QStringList { "Ann/2" });
    // Without channel ids, names that differ only in letter case are one author, named as first seen.
    QCOMPARE(summary(deriveParticipants({ msg("bob"), msg("BOB") })), QStringList { "bob/2" });
    // With different channel ids they are two.
    QCOMPARE(deriveParticipants({ msg("bob", "UC1"), msg("BOB", "UC2") }).size(), 2);
    // An empty channel id counts as none.
    QCOMPARE(summary(deriveParticipants({ msg("cat", QString()), msg("Cat") })), QStringList { "cat/2" });
    QVERIFY(deriveParticipants({}).isEmpty());
}

void TstChatRoster::rolesAndPhotos()
{
    // The four messages share one channel and spread the facts out: moderator is set only on the
    // second, member only on the third, and the fourth has neither. A role seen once must
    // therefore outlast later messages without it.
    ChatMessage first = msg("Dee", "UC9", QStringLiteral("p1"));
    ChatMessage second = msg("Dee", "UC9", QStringLiteral("p2"));
    second.authorIsModerator = true;
    ChatMessage third = msg("Dee", "UC9", QString());
    third.authorIsMember = true;
    ChatMessage fourth = msg("Dee", "UC9");
    const QList<Participant> one = deriveParticipants({ first, second, third, fourth });
    QCOMPARE(one.size(), 1);
    // The last non-empty photo survives later messages without one.
    QCOMPARE(one[0].photoUrl, std::optional<QString>(QStringLiteral("p2")));
    QVERIFY(!one[0].isOwner);
    QVERIFY(one[0].isModerator);
    QVERIFY(one[0].isMember);
    QCOMPARE(one[0].channelId, std::optional<QString>(QStringLiteral("UC9")));
    QCOMPARE(one[0].messageCount, 4);

    // With no non-empty photo at all, the first message's value stays.
    const QList<Participant> blank = deriveParticipants({ msg("Eve", std::nullopt, QString()), msg("Eve") });
    QCOMPARE(blank[0].photoUrl, std::optional<QString>(QString()));
}

void TstChatRoster::sortOrder()
{
    // Compared as written, "Alpha" and "Zed" would come before "_under", since capitals end at
    // 0x5A; lower-casing first puts "_under" in front and "Zed" last.
    const QList<ChatMessage> messages { msg("charlie"), msg("Alpha"), msg("bravo"), msg("_under"),
        msg("Zed") };
    // Lower-cased names by code unit: "_" (0x5F) sorts before the lower-case letters.
    QCOMPARE(summary(deriveParticipants(messages, true)),
        (QStringList { "_under/1", "Alpha/1", "bravo/1", "charlie/1", "Zed/1" }));
    QCOMPARE(summary(deriveParticipants(messages, false)),
        (QStringList { "Zed/1", "charlie/1", "bravo/1", "Alpha/1", "_under/1" }));
}

// The rows expect the first letter from A to Z in either case, as a capital: "42kate" passes over
// 4 and 2 and gives "K". A name with no such letter gives "#".
void TstChatRoster::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("letter") << "alice"
                            << "A";
    QTest::newRow("leading blanks") << "  bob"
                                    << "B";
    QTest::newRow("digits first") << "42kate"
                                  << "K";
    QTest::newRow("symbols first") << "@@_zed"
                                   << "Z";
    QTest::newRow("accented first letter is skipped") << "Élodie"
                                                      << "L";
    QTest::newRow("no letter") << "1234 !!"
                               << "#";
    QTest::newRow("other script") << "日本語"
                                  << "#";
    QTest::newRow("empty") << ""
                           << "#";
}

void TstChatRoster::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, initial);
    Participant p;
    p.name = name;
    QCOMPARE(p.initial(), initial);
}

void TstChatRoster::initialsOfAList()
{
    const QList<Participant> participants
        = deriveParticipants({ msg("bob"), msg("Ann"), msg("Abe"), msg("9") });
    // Ann and Abe share "A", so four participants give three initials, and "#" sorts before the
    // letters.
    QCOMPARE(participantInitials(participants), (QStringList { "#", "A", "B" }));
    QVERIFY(participantInitials({}).isEmpty());
}

void TstChatRoster::avatarLetters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("ascii") << "bob"
                           << "B";
    QTest::newRow("empty") << ""
                           << "?";
    QTest::newRow("combining accent stays with its letter")
        << QStringLiteral("e\u0301lodie") << QStringLiteral("E\u0301");
    // This emoji takes two UTF-16 units, so cutting after one QChar would leave half a character.
    QTest::newRow("emoji outside the BMP") << "🎉party"
                                           << "🎉";
    QTest::newRow("flag") << "🇬🇧 fan"
                          << "🇬🇧";
    // Two emoji and a zero-width joiner, five UTF-16 units in all, count as one character.
    QTest::newRow("joined emoji") << "👩‍💻dev"
                                  << "👩‍💻";
    QTest::newRow("other script") << "日本"
                                  << "日";
}

void TstChatRoster::avatarLetters()
{
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QCOMPARE(avatarLetter(name), letter);
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstChatRoster)
#include "tst_chat_roster.moc"
