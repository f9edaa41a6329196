/*
 * Computes a message of a made-up live chat directly from its index, storing nothing between
 * calls, so messages can be asked for in any order and repeated with the same result. message()
 * gets the kind and its running number from kindOf(), the sender from author(), and picks the text
 * and the extra keys by a salted hash of the index. A fixed table of 100 slots sets the mix of
 * kinds, while the seed and the video vary the outcome from chat to chat. Changing a list's
 * length, a count or a salt string changes what existing seeds produce. Indexes must not be
 * negative.
 */
#include "tools/standin/chat_generator.h"

#include "tools/standin/http_util.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvalis::standin {

// The header only declares this type; its values are listed here. A new kind needs a share of
// kBlock to occur at all and a case in message() to get a text.
enum class ChatGenerator::Kind {
    ordinary,
    question,
    mention,
    owner,
    moderator,
    memberText,
    superChat,
    superSticker,
    memberNew,
    memberMilestone,
    memberGift,
    memberGiftReceived,
};

namespace {

using Kind = ChatGenerator::Kind;

// Author slots run from 0 to 399: slot 0 is the owner, 1 to 6 are the moderators and 7 to 399 the
// other viewers.
constexpr int kAuthors = 400;
constexpr int kModerators = 6;

// Kinds per block of 100 messages.
struct KindCount {
    Kind kind;
    int count;
};
// The counts must total exactly 100. slotTable() writes one entry per count into arrays of that
// size, so a larger total would run past their end, and a smaller one would leave zeroed slots
// that read as ordinary with a perBlock of 0.
constexpr std::array<KindCount, 12> kBlock { {
    { Kind::superChat, 4 },
    { Kind::superSticker, 2 },
    { Kind::memberNew, 1 },
    { Kind::memberMilestone, 1 },
    { Kind::memberGift, 1 },
    { Kind::memberGiftReceived, 2 },
    { Kind::question, 10 },
    { Kind::mention, 8 },
    { Kind::owner, 3 },
    { Kind::moderator, 6 },
    { Kind::memberText, 10 },
    { Kind::ordinary, 52 },
} };

struct SlotTable {
    std::array<Kind, 100> kind;
    std::array<int, 100> rank; // the slot's place among the slots of its kind
    std::array<int, 100> perBlock; // how many slots of its kind a block has
};

// Expands kBlock in its listed order, once, on the first call: slots 0 to 3 are Super Chats with
// ranks 0 to 3, slots 4 and 5 Super Stickers, and so on up to the ordinary messages in 48 to 99.
const SlotTable& slotTable()
{
    static const SlotTable table = [] {
        SlotTable t {};
        int slot = 0;
        for (const auto& entry : kBlock) {
            for (int r = 0; r < entry.count; ++r, ++slot) {
                t.kind[slot] = entry.kind;
                t.rank[slot] = r;
                t.perBlock[slot] = entry.count;
            }
        }
        return t;
    }();
    return table;
}

// The 32 first and 16 second names give 512 pairs, more than the 400 slots, so no two viewers
// share a name. authorAt() has both lengths written in as numbers, which must follow a change
// here.
const char* const kFirstNames[] = { "Ava", "Noah", "Mia", "Liam", "Zoe", "Omar", "Priya", "Kenji", "Lucia",
    "Finn", "Amara", "Jonas", "Sofia", "Mateo", "Hana", "Ravi", "Elena", "Tomas", "Nia", "Leo", "Ines",
    "Kwame", "Yara", "Felix", "Maya", "Arjun", "Chloe", "Diego", "Freya", "Idris", "Lena", "Sami" };
const char* const kSecondNames[] = { "Thompson", "Okafor", "Nakamura", "Silva", "Haddad", "Kowalski", "Reyes",
    "Lindqvist", "Mensah", "Costa", "Patel", "Moreau", "Novak", "Brennan", "Tanaka", "Fischer" };

const char* const kOrdinary[] = { "hello from Lisbon!", "this stream is so chill", "lol", "that was amazing",
    "first time catching this live", "the audio is perfect today", "haha same", "GG", "let's gooo",
    "love the new setup", "just got here, what did I miss", "that transition was clean", "so good",
    "this is my favourite part", "ok that made me laugh", "greetings from Toronto", "hype hype hype",
    "the lighting looks great", "back from lunch", "W", "this song slaps", "can't stop watching",
    "big fan of these streams", "hi chat", "loving the vibes tonight", "👏👏👏", "that's wild", "nice one",
    "what a comeback", "agreed with everyone above" };
const char* const kQuestions[] = { "what camera are you using?", "how long have you been streaming today?",
    "is there a replay later?", "where can I find the setlist?", "can you explain that last step again?",
    "who made the intro music?", "when is the next stream?", "how do you stay so calm?",
    "what keyboard is that?", "does this work on Linux too?", "why did you pick that colour?",
    "which city are you in?", "is this the same game as last week?", "any tips for beginners?",
    "how many people are watching right now?" };
const char* const kOwner[]
    = { "Thanks for coming, everyone!", "Quick break, back in five.", "Reminder: be kind in chat.",
          "Welcome to all the new folks!", "Questions at the end, keep them coming." };
const char* const kModerator[] = { "Please keep it friendly, folks.", "No links in chat, please.",
    "Welcome in! Rules are in the description.", "Slow mode is on for a minute.",
    "Timestamps will be in the description later." };
const char* const kMember[] = { "members gang", "been a member for ages, still love it",
    "the members-only emotes are great", "happy to support", "member check-in!" };
const char* const kPaid[] = { "keep up the great work!", "for the coffee fund", "", "love this channel",
    "happy birthday!", "thanks for the help last week", "", "shout out to the mods" };
const char* const kStickers[]
    = { "Sticker: cheering cat", "Sticker: thumbs up", "Sticker: party popper", "Sticker: dancing dog" };
const char* const kLevels[] = { "Supporter", "Superfan", "Insider" };
// Indexed by tier less one. Each step is at least double the one before, so the up to 39% that
// message() adds never lifts an amount to the next tier's.
const double kTierUsd[] = { 1, 2, 5, 10, 20, 50, 100 };
const int kGiftCounts[] = { 1, 5, 10, 20, 50 };

// The length comes from the array's type, so a list can grow without a change here. With the four
// stickers, h = 10 picks index 2.
template <typename T, std::size_t N> const T& pick(const T (&list)[N], quint64 h) { return list[h % N]; }

} // namespace

// The order matters: message() takes the pound by its position, index 1, and picks the paid
// currency by index too.
const QList<Currency>& ChatGenerator::currencies()
{
    static const QList<Currency> list {
        { "USD", "$", 0.79, 2 },
        { "GBP", "£", 1.0, 2 },
        { "EUR", "€", 0.85, 2 },
        { "JPY", "¥", 0.0053, 0 },
        { "AUD", "A$", 0.52, 2 },
        { "CAD", "CA$", 0.58, 2 },
        { "INR", "₹", 0.0095, 0 },
        { "BRL", "R$", 0.16, 2 },
    };
    return list;
}

// Codes match exactly, capitals included; an unknown one gives nothing.
std::optional<Currency> ChatGenerator::currency(const QString& code)
{
    for (const Currency& c : currencies()) {
        if (code == QLatin1String(c.code))
            return c;
    }
    return std::nullopt;
}

// The locale is fixed so that the grouping and the decimal point do not depend on the machine:
// 1491 yen is “¥1,491” everywhere.
QString ChatGenerator::formatAmount(const Currency& currency, double amount)
{
    QLocale locale(QLocale::English, QLocale::UnitedStates);
    return QString::fromUtf8(currency.symbol) + locale.toString(amount, 'f', currency.decimals);
}

// idPrefix_ and salt_ read the member videoId_, as the parameter has been moved from by then; this
// relies on the class declaring videoId_ before them. salt_ lies in 0 to 99 and depends on the
// video alone, so different seeds share the order of kinds for one video.
ChatGenerator::ChatGenerator(
    quint64 seed, QString videoId, ChatAuthor owner, QString mediaBase, double spamShare)
    : seed_(seed)
    , videoId_(std::move(videoId))
    , owner_(std::move(owner))
    , mediaBase_(std::move(mediaBase))
    , spamShare_(spamShare)
    , idPrefix_(stableId("chat:" + QByteArray::number(seed) + ':' + videoId_.toUtf8(), 12))
    , salt_(int(stableHash(videoId_.toUtf8()) % 100))
{
    // authorAt(0) hands this copy out as it is, so the flag is set here whatever the caller
    // passed.
    owner_.owner = true;
}

// The salt keeps the draws for one message apart: its author, its text and the spam decision come
// from different hashes, so none of them follows from another.
quint64 ChatGenerator::hash(qint64 index, const char* salt) const
{
    return stableHash(QByteArray::number(seed_) + salt + idPrefix_.toLatin1() + QByteArray::number(index));
}

// With salt_ 0, index 205 is position 5 of block 2: 5 * 37 + 2 * 13 = 211 gives slot 11, the first
// of ten question slots, and an occurrence of 2 * 10 + 0 = 20. Occurrences of a kind run without
// gaps from block to block, though not in order of time within one.
ChatGenerator::Kind ChatGenerator::kindOf(qint64 index, int* occurrence) const
{
    const qint64 block = index / 100;
    const int position = int(index % 100);
    // 37 is prime to 100, so every block visits every slot once, in a different order per block.
    const int slot = int((position * 37 + block * 13 + salt_) % 100);
    const SlotTable& table = slotTable();
    if (occurrence)
        *occurrence = int(block * table.perBlock[slot] + table.rank[slot]);
    return table.kind[slot];
}

// Builds the same person for a slot on each call, so a viewer keeps one name, id and set of flags
// throughout the chat. Slots that are multiples of 4 are members, which makes slot 4 both a
// moderator and a member.
ChatAuthor ChatGenerator::authorAt(int slot) const
{
    if (slot == 0)
        return owner_;
    ChatAuthor author;
    author.name = QString::fromUtf8(kFirstNames[slot % 32]) + QLatin1Char(' ')
        + QString::fromUtf8(kSecondNames[(slot / 32) % 16]);
    if (slot % 7 == 3) // some viewers go by a handle-like name
        author.name
            = author.name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')) + QString::number(slot);
    author.channelId = QStringLiteral("UC") + stableId("viewer:" + QByteArray::number(slot), 22);
    author.photoUrl = mediaBase_ + QStringLiteral("/img/avatar/") + author.channelId + QStringLiteral(".png");
    author.moderator = slot <= kModerators;
    author.member = slot % 4 == 0;
    return author;
}

// Picks a slot that fits the kind. The member kinds draw from 8, 12 and so on up to 396, which
// authorAt() flags as members and which lie above the moderators; the kinds without a rule of
// their own draw from 7 to 399, so the owner and the moderators do not turn up there.
ChatAuthor ChatGenerator::author(qint64 index) const
{
    const Kind kind = kindOf(index, nullptr);
    const quint64 h = hash(index, "author");
    switch (kind) {
    case Kind::owner:
        return authorAt(0);
    case Kind::moderator:
        return authorAt(1 + int(h % kModerators));
    case Kind::memberText:
    case Kind::memberMilestone:
    case Kind::memberGift:
        return authorAt(8 + 4 * int(h % ((kAuthors - 8) / 4))); // every fourth viewer is a member
    default:
        return authorAt(kModerators + 1 + int(h % (kAuthors - kModerators - 1)));
    }
}

// With a share of 0.05 the limit is 10000 of 100000, so a tenth of the 52 ordinary messages per
// block is spam, about 5 in 100 overall. From a share of 0.5 up, every ordinary message is spam
// and the overall share stays at 52%.
bool ChatGenerator::isSpam(qint64 index) const
{
    if (spamShare_ <= 0 || kindOf(index, nullptr) != Kind::ordinary)
        return false;
    // Ordinary messages are about half of all, so twice the share of them makes the share overall.
    return double(hash(index, "spam") % 100000) < spamShare_ * 2 * 100000;
}

Json ChatGenerator::message(qint64 index, Timestamp at) const
{
    int occurrence = 0;
    const Kind kind = kindOf(index, &occurrence);
    ChatAuthor who = author(index);
    const quint64 h = hash(index, "text");
    QString text;
    Json extra = Json::object();
    // Fills in the keys for a payment. In tier 4 with yen and no surcharge, 10 dollars are 7.90
    // pounds; divided by 0.0053 and rounded up that is 1491 yen, and converting back gives 7.90
    // pounds.
    auto paid = [&](bool sticker) {
        const int tier = occurrence % 7 + 1;
        const Currency& cur = currencies()[(occurrence / 7 + occurrence) % currencies().size()];
        // Adds 0 to 39% to the tier's base amount, so payments of one tier differ.
        const double usd = kTierUsd[tier - 1] * (1.0 + double(h % 40) / 100.0);
        const double scale = std::pow(10.0, cur.decimals);
        // The 0.79 repeats the dollar rate in currencies() and must change with it. Rounding up to
        // the currency's smallest shown unit keeps the payment from falling below the intended
        // value.
        const double amount = std::ceil(usd * 0.79 / cur.gbpPerUnit * scale) / scale;
        const double gbp = std::round(amount * cur.gbpPerUnit * 100.0) / 100.0;
        extra["eventKind"] = sticker ? "superSticker" : "superChat";
        extra["paidAmount"] = formatAmount(cur, amount).toStdString();
        extra["paidTier"] = tier;
        extra["paidAmountGbp"] = formatAmount(currencies()[1], gbp).toStdString();
        extra["paidCurrency"] = cur.code;
        extra["paidGbpValue"] = gbp;
    };
    // Dividing h before picking again keeps a second choice from simply following the first; the
    // mentions below do the same with 11 and 13.
    const QString level = QString::fromUtf8(pick(kLevels, h / 7));
    switch (kind) {
    case Kind::ordinary:
        text = QString::fromUtf8(pick(kOrdinary, h));
        if (isSpam(index))
            text = QStringLiteral("FREE SUBS!!! sub4sub dot example — check my channel");
        break;
    case Kind::question:
        text = QString::fromUtf8(pick(kQuestions, h));
        if (h % 3 == 0)
            text = QStringLiteral("@") + owner_.name + QLatin1Char(' ') + text;
        break;
    case Kind::mention: {
        const ChatAuthor other = authorAt(kModerators + 1 + int((h / 11) % (kAuthors - kModerators - 1)));
        text = QStringLiteral("@") + (h % 4 == 0 ? owner_.name : other.name) + QLatin1Char(' ')
            + QString::fromUtf8(pick(kOrdinary, h / 13));
        break;
    }
    case Kind::owner:
        text = QString::fromUtf8(pick(kOwner, h));
        break;
    case Kind::moderator:
        text = QString::fromUtf8(pick(kModerator, h));
        break;
    case Kind::memberText:
        text = QString::fromUtf8(pick(kMember, h));
        break;
    case Kind::superChat:
        paid(false);
        text = QString::fromUtf8(pick(kPaid, h));
        break;
    case Kind::superSticker:
        paid(true);
        text = QString::fromUtf8(pick(kStickers, h));
        break;
    // This kind has one slot per block, so occurrence equals the block number and every fourth
    // block brings an upgrade. The sender may be drawn from non-members, hence the flag set by
    // hand.
    case Kind::memberNew: {
        const bool upgrade = occurrence % 4 == 3;
        who.member = true;
        extra["eventKind"] = "membership";
        extra["membershipType"] = "new";
        extra["memberLevelName"] = level.toStdString();
        extra["memberIsUpgrade"] = upgrade;
        text = upgrade ? QStringLiteral("Upgraded membership to %1!").arg(level)
                       : QStringLiteral("Welcome to %1!").arg(level);
        break;
    }
    // The months run from 2 to 36, one more with each block, and then start again.
    case Kind::memberMilestone: {
        const int months = 2 + occurrence % 35;
        extra["eventKind"] = "membership";
        extra["membershipType"] = "milestone";
        extra["memberLevelName"] = level.toStdString();
        extra["memberMonths"] = months;
        text = QStringLiteral("Member for %1 months — still here!").arg(months);
        break;
    }
    // Successive blocks step through the five gift counts; only a count of 1 drops the plural “s”.
    case Kind::memberGift: {
        const int count = kGiftCounts[occurrence % 5];
        extra["eventKind"] = "membership";
        extra["membershipType"] = "gift";
        extra["giftCount"] = count;
        extra["giftLevelName"] = level.toStdString();
        text = QStringLiteral("Sent %1 %2 gift membership%3").arg(count).arg(level, count == 1 ? "" : "s");
        break;
    }
    // The giver is whoever wrote a message 1 to 50 places back, of whatever kind. At index 10 with
    // h % 50 = 30 the sum is -21, which is raised to 0.
    case Kind::memberGiftReceived: {
        // Near the start of a stream there is no earlier chatter to have sent it: the first one did.
        const ChatAuthor gifter = author(std::max<qint64>(0, index - 1 - qint64(h % 50)));
        who.member = true;
        extra["eventKind"] = "membership";
        extra["membershipType"] = "giftReceived";
        extra["memberLevelName"] = level.toStdString();
        extra["gifterChannelId"] = gifter.channelId.toStdString();
        text = QStringLiteral("received a gift membership by %1").arg(gifter.name);
        break;
    }
    }

    // Keys in the order the app writes them itself; the flags appear only when set.
    Json m = Json::object();
    m["id"] = (idPrefix_ + QLatin1Char('.') + QString::number(index)).toStdString();
    m["authorName"] = who.name.toStdString();
    m["authorPhotoUrl"]
        = (mediaBase_ + QStringLiteral("/img/avatar/") + who.channelId + QStringLiteral(".png"))
              .toStdString();
    m["authorChannelId"] = who.channelId.toStdString();
    m["text"] = text.toStdString();
    m["publishedAt"] = at.toIso().toStdString();
    if (who.moderator)
        m["authorIsModerator"] = true;
    if (who.owner)
        m["authorIsOwner"] = true;
    if (who.member)
        m["authorIsMember"] = true;
    // Copied last, so a key in extra that matched one above would replace it; none does at
    // present.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m[it.key()] = it.value();
    return m;
}

} // namespace corvalis::standin
