#include "app/chat/replay/yt_dlp_line_reader.h"

#include "app/chat/donations/amount_parse.h"
#include "app/chat/replay/dom_walker.h"
#include "app/chat/replay/large_pages.h"
#include "app/chat/replay/membership_info.h"
#include "app/chat/replay/replay_text.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace corvalis::replay {

namespace {

// Everything below holds views into the line's text; texts are decoded only for the renderer that becomes
// the message, in build().

// A member read as text: absent (missing or null), text, or of another type, which makes the entry unusable
// once it is the one the message is built from.
struct TextSlot {
    enum State : quint8 { absent, text, wrongType };
    State state = absent;
    std::string_view raw;
};

// Pieces of a runs text, as a range of the line's piece list.
struct Span {
    quint32 begin = 0;
    quint32 end = 0;
};

struct Badges {
    bool owner = false;
    bool moderator = false;
    bool member = false;
    bool wrongType = false;
};

// What one renderer holds. Members are assigned as they come, so of a key written twice the last one
// counts, as when such an object is decoded into a map.
struct RendererFields {
    Span message;
    Span authorName;
    bool hasPhoto = false;
    std::string_view photo;
    TextSlot channelId;
    TextSlot id;
    TextSlot timestamp;
    Badges badges;
    Span purchaseAmount;
    Span headerSubtext;
    Span primaryText;
};

enum class Outcome : quint8 {
    none, // this action gives nothing; the next one is tried
    error, // the action it came from is damaged, so the whole line is unusable
    message,
};

// What an action gives. Its kind and fields are meaningful only when it gives a message: they are filled in
// place as the action is read, and a candidate is large enough that clearing or copying it at every level
// of a line showed in profiles.
struct Candidate {
    Outcome outcome = Outcome::none;
    ChatEventKind kind = ChatEventKind::text;
    RendererFields fields;
};

// The renderer keys of an item in the order they are tried; 5 for any other key.
size_t rendererIndex(std::string_view key)
{
    if (keyIs(key, "liveChatTextMessageRenderer"))
        return 0;
    if (keyIs(key, "liveChatPaidMessageRenderer"))
        return 1;
    if (keyIs(key, "liveChatPaidStickerRenderer"))
        return 2;
    if (keyIs(key, "liveChatMembershipItemRenderer"))
        return 3;
    if (keyIs(key, "liveChatSponsorshipsGiftPurchaseAnnouncementRenderer"))
        return 4;
    return 5;
}
constexpr std::array<ChatEventKind, 5> rendererKinds {
    ChatEventKind::text,
    ChatEventKind::superChat,
    ChatEventKind::superSticker,
    ChatEventKind::membership,
    ChatEventKind::membership,
};
constexpr size_t giftIndex = 4;

struct RendererSlot {
    enum State : quint8 {
        absent,
        notObject, // a renderer of the wrong type: the line is damaged
        missing, // a gift announcement without its header renderer: the action gives nothing
        object,
    };
    State state = absent;
    RendererFields fields;
    // A gift announcement keeps the event's id, time and channel beside its header, not inside it.
    TextSlot outerId;
    TextSlot outerTimestamp;
    TextSlot outerChannelId;
};

// Whether `text` holds `word` (lower-case ASCII) in any letter case. The same as lower-casing the text
// first: no character outside ASCII lower-cases to one of the letters searched for.
bool containsWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < word.size() && (text[i + j] | 0x20) == word[j])
            ++j;
        if (j == word.size())
            return true;
    }
    return false;
}

void addBadgeText(Badges& badges, std::string_view text)
{
    badges.owner = badges.owner || containsWord(text, "owner");
    badges.moderator = badges.moderator || containsWord(text, "moderator");
    badges.member = badges.member || containsWord(text, "member") || containsWord(text, "sponsor");
}

} // namespace

// About how many code units the messages' texts take for this much of a file: a replay's lines are mostly
// markup around them.
static qsizetype expectedTextUnits(size_t textBytes) { return qsizetype(textBytes / 16); }

// An author as last seen, decoded. The picture and the channel id are held as the messages hold them, so
// that every message of the author shares them instead of allocating a block of its own for each.
struct Author {
    QString name; // trimmed
    OptionalText photo;
    OptionalText channelId;
};

// Authors by channel id as written, looked up once per line: open addressing over the keys' hashes. A
// line's lookup is a few reads far apart in memory, which the streaming of the text has pushed out of the
// caches, so each author keeps its key, name and photo as written side by side, the slot points straight at
// the author, and the slot is asked for as soon as the line's channel id is read (see prefetch()). Keys are
// owned: one that points back into the text would read far away in a large file on every hit, and a line
// that was copied for padding does not outlive its reading. Authors, their keys and the slots live in large
// pages: a few thousand authors of a few hundred bytes each, allocated one by one, would each fault in
// pages of their own. The hash is seeded per table, so that no file can be made to collide on purpose.
class AuthorTable {
public:
    static constexpr size_t limit = 100000;

    struct Entry {
        // The channel id, then the name, then the photo, as written.
        char* written = nullptr;
        size_t writtenSize = 0;
        size_t writtenCapacity = 0;
        size_t keySize = 0;
        Author author;

        std::string_view key() const { return { written, keySize }; }
        // Whether the name and photo are still written as they were when the texts were decoded.
        bool writtenAs(std::string_view name, std::string_view photo) const
        {
            // Compared as views: an absent name or photo is an empty view with no data, which memcmp must
            // not be given even for a length of 0.
            const std::string_view kept(written, writtenSize);
            return kept.size() == keySize + name.size() + photo.size()
                && kept.substr(keySize, name.size()) == name && kept.substr(keySize + name.size()) == photo;
        }
    };

    AuthorTable() = default;
    AuthorTable(const AuthorTable&) = delete;
    AuthorTable& operator=(const AuthorTable&) = delete;
    ~AuthorTable()
    {
        for (size_t i = 0; i < slotCount_; ++i) {
            if (slots_[i].entry)
                slots_[i].entry->~Entry();
        }
    }

    void rememberWritten(Entry& entry, std::string_view name, std::string_view photo)
    {
        const size_t size = entry.keySize + name.size() + photo.size();
        if (size > entry.writtenCapacity) {
            auto* written = static_cast<char*>(memory_.allocate(size, 1));
            std::memcpy(written, entry.written, entry.keySize);
            entry.written = written;
            entry.writtenCapacity = size;
        }
        // Views into the line being read, never into the entry itself.
        if (!name.empty())
            std::memcpy(entry.written + entry.keySize, name.data(), name.size());
        if (!photo.empty())
            std::memcpy(entry.written + entry.keySize + name.size(), photo.data(), photo.size());
        entry.writtenSize = size;
    }

    // Asks for the slot where a lookup of this key starts, so that it is at hand when the line is built.
    void prefetch(std::string_view key) const
    {
        if (slotCount_)
            __builtin_prefetch(&slots_[size_t(hash(key)) & (slotCount_ - 1)]);
    }

    // The author with this channel id; a new one (with a null channel id) when there is none yet and the
    // table is not full, else nullptr.
    Entry* find(std::string_view key)
    {
        if (!slotCount_)
            resize(1024);
        const quint64 h = hash(key);
        const size_t mask = slotCount_ - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.entry) {
                if (entryCount_ >= limit)
                    return nullptr;
                auto* added = new (memory_.allocate(sizeof(Entry), alignof(Entry))) Entry;
                added->written = static_cast<char*>(memory_.allocate(std::max<size_t>(key.size(), 1), 1));
                if (!key.empty())
                    std::memcpy(added->written, key.data(), key.size());
                added->keySize = added->writtenSize = added->writtenCapacity = key.size();
                slot = { h, added };
                if (++entryCount_ * 2 > slotCount_)
                    resize(slotCount_ * 2);
                return added;
            }
            if (slot.hash == h && slot.entry->key() == key)
                return slot.entry;
        }
    }

private:
    struct Slot {
        quint64 hash = 0;
        Entry* entry = nullptr; // nullptr for an empty slot
    };

    quint64 hash(std::string_view key) const
    {
        quint64 h = seed_ ^ (key.size() * 0x9e3779b97f4a7c15ULL);
        size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            quint64 word;
            std::memcpy(&word, key.data() + i, 8);
            h = (h ^ word) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        quint64 tail = 0;
        if (i < key.size())
            std::memcpy(&tail, key.data() + i, key.size() - i);
        h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 29);
    }

    // The old slots stay in the arena: all of them together take less than the last.
    void resize(size_t count)
    {
        Slot* old = slots_;
        const size_t oldCount = slotCount_;
        slots_ = new (memory_.allocate(count * sizeof(Slot), alignof(Slot))) Slot[count];
        slotCount_ = count;
        const size_t mask = count - 1;
        for (size_t j = 0; j < oldCount; ++j) {
            const Slot& slot = old[j];
            if (!slot.entry)
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (slots_[i].entry)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    quint64 seed_ = QRandomGenerator::global()->generate64();
    LargePageArena memory_;
    Slot* slots_ = nullptr; // a power of two, at most half full
    size_t slotCount_ = 0;
    size_t entryCount_ = 0;
};

// What lasts from line to line: the piece list's storage, the authors seen and where the decoded texts are
// kept. Replays repeat a few thousand authors over and over; sharing their texts saves a good part of the
// memory and time. A file of nothing but different authors stops being remembered at some point.
struct YtDlpLineReader::Shared {
    explicit Shared(size_t textBytes)
        : texts(expectedTextUnits(textBytes))
    {
    }

    TextStore texts;
    std::vector<RawText> pieces;
    AuthorTable authors;
};

namespace {

// Reads a line through either walker: the same code gives the same message whichever way the line is read.
template <typename Walker> class LineReader {
public:
    using Shared = YtDlpLineReader::Shared;
    using Value = typename Walker::Value;

    // The walker's arguments, but for the store of texts.
    template <typename... Args>
    explicit LineReader(Shared& shared, Args&&... walker)
        : w_(std::forward<Args>(walker)..., &shared.texts)
        , shared_(shared)
        , pieces_(shared.pieces)
    {
        pieces_.clear();
    }

    bool read(ChatMessage& out);
    bool ok() const { return w_.ok(); }

private:
    TextSlot strictText(Value& v);
    std::optional<RawText> textOrNone(Value& v);
    Span runsText(Value& v);
    void runs(Value& v);
    std::optional<RawText> emojiShortcut(Value& v);
    void firstImageUrl(Value& v, RendererFields& out);
    void photo(Value& v, RendererFields& out);
    Badges badges(Value& v);
    std::optional<RawText> iconType(Value& v);
    void renderer(Value& v, ChatEventKind kind, RendererFields& out);
    void giftHeader(Value& v, RendererSlot& slot);
    void gift(Value& v, RendererSlot& slot);
    // Each sets `out` to what the value gives.
    void item(Value& v, Candidate& out);
    void addChatItemAction(Value& v, Candidate& out);
    void action(Value& v, Candidate& out);
    void actions(Value& v, Candidate& out);

    QString text(Span span);
    QString text(const TextSlot& slot) { return w_.decode(RawText { slot.raw, true }); }
    QString text(std::string_view raw) { return w_.decode(RawText { raw, true }); }
    bool isBlank(Span span);
    void addBadgeText(Badges& badges, const RawText& text);
    void build(const Candidate& candidate, const std::optional<RawText>& offset, ChatMessage& m);

    Walker w_;
    Shared& shared_;
    std::vector<RawText>& pieces_;
};

template <typename Walker> TextSlot LineReader<Walker>::strictText(Value& v)
{
    TextSlot slot;
    switch (w_.kind(v)) {
    case JsonKind::string:
        slot.state = TextSlot::text;
        slot.raw = w_.stringContent(v);
        break;
    case JsonKind::null:
        break;
    default:
        slot.state = TextSlot::wrongType;
        break;
    }
    return slot;
}

template <typename Walker> std::optional<RawText> LineReader<Walker>::textOrNone(Value& v)
{
    if (w_.kind(v) == JsonKind::null)
        return std::nullopt;
    return w_.rawTextForm(v);
}

template <typename Walker> Span LineReader<Walker>::runsText(Value& v)
{
    const JsonKind kind = w_.kind(v);
    if (kind == JsonKind::string) {
        const auto begin = quint32(pieces_.size());
        pieces_.push_back({ w_.stringContent(v), true });
        return { begin, begin + 1 };
    }
    if (kind != JsonKind::object)
        return {};
    std::optional<Span> simpleText;
    Span runsValue;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "simpleText")) {
            simpleText.reset();
            if (w_.kind(member) == JsonKind::string) {
                const auto begin = quint32(pieces_.size());
                pieces_.push_back({ w_.stringContent(member), true });
                simpleText = Span { begin, begin + 1 };
            }
        } else if (keyIs(key, "runs")) {
            runsValue = {};
            if (w_.kind(member) == JsonKind::array) {
                runsValue.begin = quint32(pieces_.size());
                runs(member);
                runsValue.end = quint32(pieces_.size());
            }
        }
    });
    return simpleText ? *simpleText : runsValue;
}

template <typename Walker> void LineReader<Walker>::runs(Value& v)
{
    w_.elements(v, [&](Value& run) {
        if (w_.kind(run) != JsonKind::object)
            return true;
        std::optional<std::string_view> runText;
        std::optional<RawText> shortcut;
        w_.fields(run, [&](std::string_view key, Value& member) {
            if (keyIs(key, "text")) {
                runText.reset();
                if (w_.kind(member) == JsonKind::string)
                    runText = w_.stringContent(member);
            } else if (keyIs(key, "emoji")) {
                shortcut = emojiShortcut(member);
            }
        });
        if (runText)
            pieces_.push_back({ *runText, true });
        else if (shortcut)
            pieces_.push_back(*shortcut);
        return true;
    });
}

template <typename Walker> std::optional<RawText> LineReader<Walker>::emojiShortcut(Value& v)
{
    if (w_.kind(v) != JsonKind::object)
        return std::nullopt;
    std::optional<RawText> shortcut;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (!keyIs(key, "shortcuts"))
            return;
        shortcut.reset();
        if (w_.kind(member) != JsonKind::array)
            return;
        w_.elements(member, [&](Value& first) {
            shortcut = w_.rawTextForm(first);
            return false;
        });
    });
    return shortcut;
}

template <typename Walker> void LineReader<Walker>::firstImageUrl(Value& v, RendererFields& out)
{
    out.hasPhoto = false;
    if (w_.kind(v) != JsonKind::array)
        return;
    w_.elements(v, [&](Value& first) {
        if (w_.kind(first) != JsonKind::object)
            return false;
        w_.fields(first, [&](std::string_view key, Value& member) {
            if (!keyIs(key, "url"))
                return;
            out.hasPhoto = w_.kind(member) == JsonKind::string;
            out.photo = out.hasPhoto ? w_.stringContent(member) : std::string_view();
        });
        return false;
    });
    out.hasPhoto = out.hasPhoto && !out.photo.empty();
}

template <typename Walker> void LineReader<Walker>::photo(Value& v, RendererFields& out)
{
    out.hasPhoto = false;
    if (w_.kind(v) != JsonKind::object)
        return;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "thumbnails"))
            firstImageUrl(member, out);
    });
}

template <typename Walker> std::optional<RawText> LineReader<Walker>::iconType(Value& v)
{
    if (w_.kind(v) != JsonKind::object)
        return std::nullopt;
    std::optional<RawText> type;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "iconType"))
            type = textOrNone(member);
    });
    return type;
}

template <typename Walker> void LineReader<Walker>::addBadgeText(Badges& badges, const RawText& text)
{
    if (!text.quoted || !w_.escapes()) {
        replay::addBadgeText(badges, text.raw);
        return;
    }
    const QByteArray utf8 = w_.decode(text).toUtf8();
    replay::addBadgeText(badges, std::string_view(utf8.constData(), size_t(utf8.size())));
}

template <typename Walker> Badges LineReader<Walker>::badges(Value& v)
{
    Badges result;
    if (w_.kind(v) != JsonKind::array)
        return result;
    w_.elements(v, [&](Value& badge) {
        if (w_.kind(badge) != JsonKind::object)
            return true;
        bool isRenderer = false;
        TextSlot tooltip;
        std::optional<RawText> icon;
        w_.fields(badge, [&](std::string_view key, Value& member) {
            if (!keyIs(key, "liveChatAuthorBadgeRenderer"))
                return;
            isRenderer = w_.kind(member) == JsonKind::object;
            tooltip = {};
            icon.reset();
            if (!isRenderer)
                return;
            w_.fields(member, [&](std::string_view k, Value& m) {
                if (keyIs(k, "tooltip"))
                    tooltip = strictText(m);
                else if (keyIs(k, "icon"))
                    icon = iconType(m);
            });
        });
        if (!isRenderer)
            return true;
        if (tooltip.state == TextSlot::wrongType)
            result.wrongType = true;
        else if (tooltip.state == TextSlot::text)
            addBadgeText(result, RawText { tooltip.raw, true });
        if (icon)
            addBadgeText(result, *icon);
        return true;
    });
    return result;
}

template <typename Walker>
void LineReader<Walker>::renderer(Value& v, ChatEventKind kind, RendererFields& out)
{
    const bool paid = kind == ChatEventKind::superChat || kind == ChatEventKind::superSticker;
    const bool membership = kind == ChatEventKind::membership;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "message"))
            out.message = runsText(member);
        else if (keyIs(key, "authorName"))
            out.authorName = runsText(member);
        else if (keyIs(key, "authorPhoto"))
            photo(member, out);
        else if (keyIs(key, "authorExternalChannelId")) {
            out.channelId = strictText(member);
            if (out.channelId.state == TextSlot::text)
                shared_.authors.prefetch(out.channelId.raw);
        } else if (keyIs(key, "authorBadges"))
            out.badges = badges(member);
        else if (keyIs(key, "id"))
            out.id = strictText(member);
        else if (keyIs(key, "timestampUsec"))
            out.timestamp = strictText(member);
        else if (paid && keyIs(key, "purchaseAmountText"))
            out.purchaseAmount = runsText(member);
        else if (membership && keyIs(key, "headerSubtext"))
            out.headerSubtext = runsText(member);
        else if (membership && keyIs(key, "primaryText"))
            out.primaryText = runsText(member);
    });
}

template <typename Walker> void LineReader<Walker>::giftHeader(Value& v, RendererSlot& slot)
{
    slot.state = RendererSlot::missing;
    slot.fields = {};
    if (w_.kind(v) != JsonKind::object)
        return;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (!keyIs(key, "liveChatSponsorshipsHeaderRenderer"))
            return;
        slot.fields = {};
        switch (w_.kind(member)) {
        case JsonKind::object:
            slot.state = RendererSlot::object;
            renderer(member, ChatEventKind::membership, slot.fields);
            break;
        case JsonKind::null:
            slot.state = RendererSlot::missing;
            break;
        default:
            slot.state = RendererSlot::notObject;
            break;
        }
    });
}

template <typename Walker> void LineReader<Walker>::gift(Value& v, RendererSlot& slot)
{
    slot.state = RendererSlot::missing;
    if (w_.kind(v) != JsonKind::object)
        return;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "header"))
            giftHeader(member, slot);
        else if (keyIs(key, "id"))
            slot.outerId = strictText(member);
        else if (keyIs(key, "timestampUsec"))
            slot.outerTimestamp = strictText(member);
        else if (keyIs(key, "authorExternalChannelId"))
            slot.outerChannelId = strictText(member);
    });
}

template <typename Walker> void LineReader<Walker>::item(Value& v, Candidate& out)
{
    out.outcome = Outcome::none;
    if (w_.kind(v) != JsonKind::object)
        return;
    // Only the renderers the item holds are set up (`held` tells which): an item holds one, and clearing
    // all of them for every line showed in profiles.
    union Storage {
        Storage() { }
        RendererSlot slot;
    };
    static_assert(std::is_trivially_destructible_v<RendererSlot>);
    std::array<Storage, rendererKinds.size()> renderers;
    unsigned held = 0;
    w_.fields(v, [&](std::string_view key, Value& member) {
        const size_t index = rendererIndex(key);
        if (index == rendererKinds.size())
            return;
        RendererSlot& slot = *new (&renderers[index].slot) RendererSlot;
        held |= 1u << index;
        const JsonKind kind = w_.kind(member);
        if (kind == JsonKind::null)
            return;
        if (index == giftIndex)
            return gift(member, slot);
        if (kind != JsonKind::object) {
            slot.state = RendererSlot::notObject;
            return;
        }
        slot.state = RendererSlot::object;
        renderer(member, rendererKinds[index], slot.fields);
    });

    for (size_t index = 0; index < renderers.size(); ++index) {
        if (!(held & (1u << index)) || renderers[index].slot.state == RendererSlot::absent)
            continue;
        RendererSlot& slot = renderers[index].slot;
        if (slot.state == RendererSlot::notObject) {
            out.outcome = Outcome::error;
            return;
        }
        if (slot.state == RendererSlot::missing)
            return;
        RendererFields& fields = slot.fields;
        if (index == giftIndex) {
            // What the header holds comes first; without the announcement's own id and time every gift
            // would get a made-up id and be dated at the epoch.
            if (fields.id.state == TextSlot::absent)
                fields.id = slot.outerId;
            if (fields.timestamp.state == TextSlot::absent)
                fields.timestamp = slot.outerTimestamp;
            if (fields.channelId.state == TextSlot::absent)
                fields.channelId = slot.outerChannelId;
        }
        const ChatEventKind kind = rendererKinds[index];
        if (kind == ChatEventKind::text && isBlank(fields.message))
            return;
        const bool damaged = fields.id.state == TextSlot::wrongType
            || fields.channelId.state == TextSlot::wrongType || fields.timestamp.state == TextSlot::wrongType
            || fields.badges.wrongType;
        out.outcome = damaged ? Outcome::error : Outcome::message;
        out.kind = kind;
        out.fields = fields;
        return;
    }
}

template <typename Walker> void LineReader<Walker>::addChatItemAction(Value& v, Candidate& out)
{
    out.outcome = Outcome::none;
    if (w_.kind(v) != JsonKind::object)
        return;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "item"))
            item(member, out);
    });
}

template <typename Walker> void LineReader<Walker>::action(Value& v, Candidate& out)
{
    out.outcome = Outcome::none;
    if (w_.kind(v) != JsonKind::object)
        return;
    w_.fields(v, [&](std::string_view key, Value& member) {
        if (keyIs(key, "addChatItemAction"))
            addChatItemAction(member, out);
    });
}

template <typename Walker> void LineReader<Walker>::actions(Value& v, Candidate& out)
{
    out.outcome = Outcome::none;
    if (w_.kind(v) != JsonKind::array)
        return;
    w_.elements(v, [&](Value& entry) {
        action(entry, out);
        return out.outcome == Outcome::none; // later actions of a line are not read
    });
}

template <typename Walker> bool LineReader<Walker>::read(ChatMessage& out)
{
    Value root;
    if (!w_.root(root) || w_.kind(root) != JsonKind::object)
        return false;

    Candidate candidate;
    // yt-dlp writes the video offset beside the actions for a replay, and at the top level for a chat it
    // recorded live.
    std::optional<RawText> topOffset;
    std::optional<RawText> actionOffset;
    std::optional<RawText> topSeconds;
    w_.fields(root, [&](std::string_view key, Value& member) {
        if (keyIs(key, "replayChatItemAction")) {
            candidate.outcome = Outcome::none;
            actionOffset.reset();
            if (w_.kind(member) != JsonKind::object)
                return;
            w_.fields(member, [&](std::string_view k, Value& m) {
                if (keyIs(k, "actions"))
                    actions(m, candidate);
                else if (keyIs(k, "videoOffsetTimeMsec"))
                    actionOffset = textOrNone(m);
            });
        } else if (keyIs(key, "videoOffsetTimeMsec")) {
            topOffset = textOrNone(member);
        } else if (keyIs(key, "time_in_seconds")) {
            topSeconds = textOrNone(member);
        }
    });
    if (!w_.ok() || candidate.outcome != Outcome::message)
        return false;
    build(candidate, topOffset ? topOffset : actionOffset ? actionOffset : topSeconds, out);
    return w_.ok();
}

template <typename Walker> QString LineReader<Walker>::text(Span span)
{
    if (span.end == span.begin)
        return {};
    if (span.end == span.begin + 1)
        return w_.decode(pieces_[span.begin]);
    return w_.decodeJoined(pieces_.data() + span.begin, span.end - span.begin);
}

template <typename Walker> bool LineReader<Walker>::isBlank(Span span)
{
    for (quint32 i = span.begin; i < span.end; ++i) {
        const RawText& piece = pieces_[i];
        if (piece.quoted && w_.escapes() && std::memchr(piece.raw.data(), '\\', piece.raw.size())) {
            if (!ReplayText::isBlank(w_.decode(piece)))
                return false;
        } else if (!ReplayText::trimmedUtf8(piece.raw).empty()) {
            return false;
        }
    }
    return true;
}

template <typename Walker>
void LineReader<Walker>::build(
    const Candidate& candidate, const std::optional<RawText>& offset, ChatMessage& m)
{
    const RendererFields& f = candidate.fields;
    const QString message = text(f.message);
    const bool simpleName = f.authorName.end == f.authorName.begin + 1 && pieces_[f.authorName.begin].quoted;
    const std::string_view nameRaw = simpleName ? pieces_[f.authorName.begin].raw : std::string_view();
    const std::string_view photoRaw = f.hasPhoto ? f.photo : std::string_view();
    QString authorName;
    bool seenBefore = false;
    // Authors are found by their texts as written, which decode to one text only where nothing is escaped.
    if (f.channelId.state == TextSlot::text && simpleName && !w_.escapes()) {
        if (AuthorTable::Entry* found = shared_.authors.find(f.channelId.raw)) {
            Author& author = found->author;
            if (!author.channelId || !found->writtenAs(nameRaw, photoRaw)) {
                shared_.authors.rememberWritten(*found, nameRaw, photoRaw);
                author.name = ReplayText::trimmed(text(f.authorName));
                author.photo = f.hasPhoto ? OptionalText(text(f.photo)) : OptionalText();
                author.channelId = text(f.channelId);
            }
            authorName = author.name;
            if (f.hasPhoto)
                m.authorPhotoUrl = author.photo;
            m.authorChannelId = author.channelId;
            seenBefore = true;
        }
    }
    if (!seenBefore) {
        authorName = ReplayText::trimmed(text(f.authorName));
        if (f.hasPhoto)
            m.authorPhotoUrl = text(f.photo);
        if (f.channelId.state == TextSlot::text)
            m.authorChannelId = text(f.channelId);
    }
    m.id = f.id.state == TextSlot::text
        ? text(f.id)
        : ReplayText::syntheticId(authorName, message, offset ? w_.decode(*offset) : QString());
    if (!authorName.isEmpty())
        m.authorName = authorName;
    if (f.timestamp.state == TextSlot::text) {
        const bool plain
            = !w_.escapes() || !std::memchr(f.timestamp.raw.data(), '\\', f.timestamp.raw.size());
        const auto micros = plain ? ReplayText::decimalInteger(f.timestamp.raw)
                                  : ReplayText::decimalInteger(text(f.timestamp));
        if (micros)
            m.publishedAt = Timestamp::fromMicros(*micros, true);
    }
    m.authorIsOwner = f.badges.owner;
    m.authorIsModerator = f.badges.moderator;
    m.authorIsMember = f.badges.member || candidate.kind == ChatEventKind::membership;
    m.eventKind = candidate.kind;
    if (candidate.kind == ChatEventKind::superChat || candidate.kind == ChatEventKind::superSticker) {
        const QString amount = ReplayText::trimmed(text(f.purchaseAmount));
        if (!amount.isEmpty()) {
            m.paidCurrency = AmountParse::currency(amount);
            m.paidAmount = amount;
        }
    }
    if (candidate.kind == ChatEventKind::membership) {
        MembershipInfo info = MembershipInfo::from(text(f.headerSubtext), text(f.primaryText), message);
        m.text = std::move(info.text);
        m.membershipType = info.type;
        m.memberLevelName = std::move(info.levelName);
        m.memberMonths = info.months;
        m.giftCount = info.giftCount;
    } else {
        m.text = message;
    }
}

} // namespace

YtDlpLineReader::YtDlpLineReader(size_t textBytes)
    : shared_(std::make_unique<Shared>(textBytes))
{
}

YtDlpLineReader::~YtDlpLineReader() = default;

bool YtDlpLineReader::read(od::document& document, bool escapes, ChatMessage& out)
{
    return LineReader<OnDemandWalker>(*shared_, document, escapes).read(out);
}

YtDlpLineReader::Read YtDlpLineReader::read(const IndexedText& line, ChatMessage& out)
{
    LineReader<IndexWalker> reader(*shared_, line);
    if (reader.read(out))
        return Read::message;
    return reader.ok() ? Read::none : Read::fromText;
}

YtDlpLineReader::Read YtDlpLineReader::read(const simdjson::dom::document& document, ChatMessage& out)
{
    LineReader<DomWalker> reader(*shared_, document);
    if (reader.read(out))
        return Read::message;
    return reader.ok() ? Read::none : Read::fromText;
}

} // namespace corvalis::replay
