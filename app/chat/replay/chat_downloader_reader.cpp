/*
 * Turns one exported chat item into a ChatMessage in a single walk over its members.
 * ChatDownloaderReader::read() sets a walker on the item and gives the root to ItemReader, whose
 * helpers each read one kind of value through that shared walker. Members may come in any order,
 * so they are gathered in locals first, and the message is filled only once the walk has ended
 * without error and the required text is there.
 */
#include "app/chat/replay/chat_downloader_reader.h"

#include "app/chat/replay/replay_text.h"

namespace corvalis::replay {

namespace {

// Keeps a missing text apart from one of the wrong type: ItemReader::read() can do without an
// author name or an id, but rejects the item when either is, say, a number.
struct TextSlot {
    enum State : quint8 { absent, text, wrongType };
    State state = absent;
    QString value;
};

// Roles found by searching badge texts for words, whatever their case: "New Member" sets member,
// and so does "Sponsor". A flag once set stays set, so the badges of an author add up.
struct Flags {
    bool owner = false;
    bool moderator = false;
    bool member = false;

    void add(const QString& text)
    {
        const QString lower = text.toLower();
        owner = owner || lower.contains(u"owner");
        moderator = moderator || lower.contains(u"moderator");
        member = member || lower.contains(u"member") || lower.contains(u"sponsor");
    }
};

// The roles from badges and those from the is_* members are kept apart here, so neither overwrites
// the other whichever comes first; ItemReader::read() joins them.
struct Author {
    TextSlot name;
    TextSlot id;
    std::optional<QString> photo;
    Flags badges;
    bool isOwner = false;
    bool isModerator = false;
    bool isMember = false;
};

class ItemReader {
public:
    explicit ItemReader(OnDemandWalker& walker)
        : w_(walker)
    {
    }

    // Fills `out` and returns true when the item gives a message.
    bool read(od::value& item, ChatMessage& out);

private:
    TextSlot strictText(od::value& v);
    std::optional<QString> textOrNone(od::value& v);
    std::optional<qint64> micros(od::value& v);
    std::optional<QString> firstImageUrl(od::value& v);
    Flags badges(od::value& v);
    Author author(od::value& v);

    OnDemandWalker& w_;
};

// A null counts as absent, not as a wrong type, so "message_id": null still lets the item through.
TextSlot ItemReader::strictText(od::value& v)
{
    TextSlot slot;
    switch (w_.kind(v)) {
    case JsonKind::string:
        slot.state = TextSlot::text;
        slot.value = w_.string(v);
        break;
    case JsonKind::null:
        break;
    default:
        slot.state = TextSlot::wrongType;
        break;
    }
    return slot;
}

// More lenient than strictText(): a value that is not a string is taken in its text form, and only
// null gives none.
std::optional<QString> ItemReader::textOrNone(od::value& v)
{
    if (w_.kind(v) == JsonKind::null)
        return std::nullopt;
    return w_.textForm(v);
}

// Bare and quoted integers are read alike. Anything else gives none, which leaves the publishing
// time unset by this reader but does not drop the message.
std::optional<qint64> ItemReader::micros(od::value& v)
{
    switch (w_.kind(v)) {
    case JsonKind::number:
        // Only an integer: a number with a fraction or an exponent is not one.
        return ReplayText::decimalInteger(w_.number(v));
    case JsonKind::string:
        return ReplayText::decimalInteger(w_.string(v));
    default:
        return std::nullopt;
    }
}

std::optional<QString> ItemReader::firstImageUrl(od::value& v)
{
    if (w_.kind(v) != JsonKind::array)
        return std::nullopt;
    QString url;
    // Both returns are false to end the walk after the first element: [{"width": 32}, {"url":
    // "x"}] gives no photo, as the second image is not looked at.
    w_.elements(v, [&](od::value& first) {
        if (w_.kind(first) != JsonKind::object)
            return false;
        w_.fields(first, [&](std::string_view key, od::value& member) {
            // With a repeated "url" the last one counts, and one that is not a string clears what
            // was found before.
            if (keyIs(key, "url"))
                url = w_.kind(member) == JsonKind::string ? w_.string(member) : QString();
        });
        return false;
    });
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

Flags ItemReader::badges(od::value& v)
{
    Flags flags;
    if (w_.kind(v) != JsonKind::array)
        return flags;
    w_.elements(v, [&](od::value& badge) {
        if (w_.kind(badge) != JsonKind::object) {
            flags.add(w_.textForm(badge));
            return true;
        }
        // The badge's title, else its type, else the badge object itself as text.
        const char* begin = w_.start(badge);
        std::optional<QString> title;
        std::optional<QString> type;
        w_.fields(badge, [&](std::string_view key, od::value& member) {
            if (keyIs(key, "title"))
                title = textOrNone(member);
            else if (keyIs(key, "type"))
                type = textOrNone(member);
        });
        // An object with neither title nor type is searched as a whole: {"label": "Moderator"}
        // still sets moderator. Its start is noted before its members are walked, since the walk
        // moves the reader on. An empty title is still a title and keeps the type from being used.
        flags.add(title ? *title : type ? *type : w_.textSince(begin));
        return true;
    });
    return flags;
}

// An author that is not an object, null included, gives empty slots, so the message is kept
// without a name; a name of the wrong type inside an author object drops it.
Author ItemReader::author(od::value& v)
{
    Author author;
    if (w_.kind(v) != JsonKind::object)
        return author;
    w_.fields(v, [&](std::string_view key, od::value& member) {
        if (keyIs(key, "name"))
            author.name = strictText(member);
        else if (keyIs(key, "id"))
            author.id = strictText(member);
        else if (keyIs(key, "images"))
            author.photo = firstImageUrl(member);
        else if (keyIs(key, "badges"))
            author.badges = badges(member);
        else if (keyIs(key, "is_owner"))
            author.isOwner = w_.isTrue(member);
        else if (keyIs(key, "is_moderator"))
            author.isModerator = w_.isTrue(member);
        else if (keyIs(key, "is_member"))
            author.isMember = w_.isTrue(member);
    });
    return author;
}

bool ItemReader::read(od::value& item, ChatMessage& m)
{
    if (w_.kind(item) != JsonKind::object)
        return false;
    TextSlot message;
    TextSlot messageId;
    Author by;
    std::optional<qint64> publishedMicros;
    std::optional<QString> offsetMillis;
    std::optional<QString> offsetSeconds;
    w_.fields(item, [&](std::string_view key, od::value& member) {
        if (keyIs(key, "message"))
            message = strictText(member);
        else if (keyIs(key, "author"))
            by = author(member);
        else if (keyIs(key, "message_id"))
            messageId = strictText(member);
        else if (keyIs(key, "timestamp"))
            publishedMicros = micros(member);
        else if (keyIs(key, "videoOffsetTimeMsec"))
            offsetMillis = textOrNone(member);
        else if (keyIs(key, "time_in_seconds"))
            offsetSeconds = textOrNone(member);
    });
    // ok() matters here because an error can end the walk early and leave slots that look merely
    // absent. Of the four texts only the message itself must be present.
    if (!w_.ok() || message.state != TextSlot::text || messageId.state == TextSlot::wrongType
        || by.name.state == TextSlot::wrongType || by.id.state == TextSlot::wrongType)
        return false;
    // Nothing has been written to `m` up to here, so an item rejected by this function leaves it
    // as it was. A message of white space alone is rejected too.
    const QString text = ReplayText::trimmed(message.value);
    if (text.isEmpty())
        return false;

    if (by.name.state == TextSlot::text)
        m.authorName = by.name.value; // kept as it is, even when empty
    // The offset serves only to make an id for an item that has none. Milliseconds win when both
    // are given: "61000" and 61 give "61000", while 61 alone gives "61".
    const QString offset = offsetMillis ? *offsetMillis : offsetSeconds.value_or(QString());
    // The author's name must be set before this, as it goes into the made-up id. A message_id that
    // is an empty string is used as it stands.
    m.id = messageId.state == TextSlot::text ? messageId.value
                                             : ReplayText::syntheticId(m.authorName, text, offset);
    if (by.id.state == TextSlot::text)
        m.authorChannelId = by.id.value;
    m.authorPhotoUrl = by.photo;
    // Either source is enough: a moderator badge counts even when is_moderator is false or
    // missing.
    m.authorIsOwner = by.badges.owner || by.isOwner;
    m.authorIsModerator = by.badges.moderator || by.isModerator;
    m.authorIsMember = by.badges.member || by.isMember;
    if (publishedMicros)
        m.publishedAt = Timestamp::fromMicros(*publishedMicros, true);
    m.text = text;
    return true;
}

} // namespace

bool ChatDownloaderReader::read(od::document& item, bool escapes, ChatMessage& out, TextStore& texts)
{
    // A new walker for each item keeps an error in one from carrying over to the next.
    OnDemandWalker walker(item, escapes, &texts);
    od::value root;
    // A scalar item is no object either, and is skipped as such.
    if (!walker.root(root))
        return false;
    return ItemReader(walker).read(root, out) && walker.ok();
}

} // namespace corvalis::replay
