/*
 * Builds large synthetic chat logs for benchmarks, either as one compact JSON object per line or
 * as a single indented array. A maker seeded per call first fills a fixed pool of viewers and
 * emoji ids, then assembles each event from that pool and fresh random tokens. All randomness
 * comes from one engine, so the order of the draws shapes the output. Keys are kept in insertion
 * order, so the order of the assignments is the order in the file. The two writers own the clock
 * and pass it in, and they return the number of bytes they wrote.
 */
#include "bench/replay_import/replay_generator.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvalis::bench {

namespace {

using Json = nlohmann::ordered_json;

// One instance serves one output file. The pools are filled in the constructor and only read
// afterwards, while every call that makes an event advances the random engine.
class Maker {
public:
    explicit Maker(unsigned seed)
        : random_(seed)
    {
        for (int i = 0; i < 4000; ++i) {
            Viewer v;
            v.name = "Viewer " + std::to_string(1000 + i);
            v.channelId = "UC" + token(22);
            v.photo = "https://yt4.ggpht.com/ytc/" + token(44);
            // One roll in 0..99 decides the badge: 0 gives a moderator (1%), 1 to 29 a member
            // (29%), the rest none (70%).
            const unsigned r = below(100);
            v.badge = r < 1 ? Badge::moderator : r < 30 ? Badge::member : Badge::none;
            // Drawn for every viewer, member or not, so each one uses the same number of draws and
            // has a value from 1 to 36.
            v.months = 1 + int(below(36));
            viewers_.push_back(std::move(v));
        }
        for (int i = 0; i < 30; ++i)
            emojiIds_.push_back("UCkszU2WH9gy1mb0dV-11UJg/" + token(24));
    }

    // One chat-downloader item: the author, the text, and the times the exporter adds.
    Json simplified(std::int64_t offsetMs, std::int64_t timestampUs)
    {
        const Viewer& v = viewer();
        Json images = Json::array();
        for (int size : { 32, 64 })
            images.push_back({ { "url", v.photo + "=s" + std::to_string(size) + "-c-k-c0x00ffffff-no-rj" },
                { "width", size }, { "height", size },
                { "id", std::to_string(size) + "x" + std::to_string(size) } });
        Json author = { { "name", v.name }, { "images", images }, { "id", v.channelId } };
        if (v.badge != Badge::none) {
            const std::string title = v.badge == Badge::moderator
                ? "Moderator"
                : "Member (" + std::to_string(v.months) + " months)";
            author["badges"] = { { { "title", title }, { "alternative_title", title } } };
        }
        std::string text;
        // Kept in a named variable because the loop walks a reference into it; looping over
        // message()["runs"] directly would leave that reference dangling before C++23.
        const Json runs = message();
        // Flattens the runs into one string with nothing between them: the text "great chat"
        // followed by an emoji becomes "great chat:emote7:". A run without "text" is taken to be
        // an emoji and is written as its first shortcut.
        for (const Json& run : runs["runs"]) {
            if (run.contains("text"))
                text += run["text"].get<std::string>();
            else
                text += run["emoji"]["shortcuts"][0].get<std::string>();
        }
        // The offset becomes fractional seconds, so 1250 ms is written as 1.25. The timestamp
        // stays a number here, whereas the renderers write it as a string.
        return { { "action_type", "add_chat_item" }, { "author", author }, { "message", text },
            { "message_id", "Ch" + token(58) }, { "message_type", "text_message" },
            { "time_in_seconds", double(offsetMs) / 1000 },
            { "time_text", std::to_string(offsetMs / 60000) + ":" + std::to_string(offsetMs / 1000 % 60) },
            { "timestamp", timestampUs } };
    }

    Json line(std::int64_t offsetMs, std::int64_t timestampUs)
    {
        // The thresholds below are cumulative, out of 1000: 1% carry no chat item, 2% are paid
        // messages, 0.5% stickers, 1.5% memberships, 0.5% gifts, and the remaining 94.5% plain
        // text. Widening one band takes its share from the next.
        const unsigned kind = below(1000);
        Json item;
        if (kind < 10)
            return nonChatLine(offsetMs);
        if (kind < 30)
            item = { { "liveChatPaidMessageRenderer", paid(timestampUs) } };
        else if (kind < 35)
            item = { { "liveChatPaidStickerRenderer", sticker(timestampUs) } };
        else if (kind < 50)
            item = { { "liveChatMembershipItemRenderer", membership(timestampUs) } };
        else if (kind < 55)
            item = { { "liveChatSponsorshipsGiftPurchaseAnnouncementRenderer", gift(timestampUs) } };
        else
            item = { { "liveChatTextMessageRenderer", text(timestampUs) } };
        return wrap({ { "clickTrackingParams", token(32) }, { "addChatItemAction", { { "item", item } } } },
            offsetMs);
    }

private:
    enum class Badge { none, member, moderator };
    struct Viewer {
        std::string name, channelId, photo;
        Badge badge = Badge::none;
        int months = 1;
    };

    // Gives 0 to n - 1. The argument must not be zero, since it is the divisor, so the pools have
    // to be filled before anything picks from them.
    unsigned below(unsigned n) { return unsigned(random_() % n); }

    std::string token(int length)
    {
        // Exactly 64 characters, matching below(64) further down; the array's 65th element is the
        // terminating NUL, which must never be drawn.
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string s;
        s.reserve(size_t(length));
        for (int i = 0; i < length; ++i)
            s.push_back(alphabet[below(64)]);
        return s;
    }

    // The outer shell shared by every line, with or without a chat message. The action list always
    // has one element, and the offset is written as a string of milliseconds.
    Json wrap(Json action, std::int64_t offsetMs)
    {
        return { { "replayChatItemAction",
                     { { "actions", Json::array({ std::move(action) }) },
                         { "videoOffsetTimeMsec", std::to_string(offsetMs) } } },
            { "isLive", false } };
    }

    // Half of these lines announce a deletion and half add a ticker item. Neither has an
    // "addChatItemAction", which is what sets them apart from the lines that carry a chat item.
    Json nonChatLine(std::int64_t offsetMs)
    {
        if (below(2))
            return wrap(
                { { "clickTrackingParams", token(44) },
                    { "markChatItemAsDeletedAction",
                        { { "deletedStateMessage", { { "runs", { { { "text", "[message deleted]" } } } } } },
                            { "targetItemId", token(60) } } } },
                offsetMs);
        // The duration appears as a number inside the renderer and as a string beside it, so a
        // reader meets both types under the same key.
        return wrap({ { "clickTrackingParams", token(44) },
                        { "addLiveChatTickerItemAction",
                            { { "item",
                                  { { "liveChatTickerPaidMessageItemRenderer",
                                      { { "id", token(60) }, { "amount", { { "simpleText", "£5.00" } } },
                                          { "startBackgroundColor", 4280191205 }, { "durationSec", 120 },
                                          { "fullDurationSec", 120 }, { "trackingParams", token(48) } } } } },
                                { "durationSec", "120" } } } },
            offsetMs);
    }

    // Makes one entry per size from a single base address, so the entries differ only in the size
    // suffix and the dimensions.
    Json thumbnails(const std::string& base, std::initializer_list<int> sizes)
    {
        Json list = Json::array();
        for (int size : sizes)
            list.push_back({ { "url", base + "=s" + std::to_string(size) + "-c-k-c0x00ffffff-no-rj" },
                { "width", size }, { "height", size } });
        return { { "thumbnails", list } };
    }

    Json emoji()
    {
        // The id and the name are drawn separately, so one id can turn up under several names, and
        // the image addresses are new on every use.
        const std::string& id = emojiIds_[below(unsigned(emojiIds_.size()))];
        const std::string name = "emote" + std::to_string(below(30));
        // The colon form without the underscore must stay first among the shortcuts, because the
        // simplified format takes element 0 as the emoji's text.
        return { { "emoji",
            { { "emojiId", id }, { "shortcuts", { ":" + name + ":", ":_" + name + ":" } },
                { "searchTerms", { name, "_" + name } },
                { "image",
                    { { "thumbnails",
                          { { { "url", "https://yt3.ggpht.com/" + token(40) + "=w24-h24-c-k-nd" },
                                { "width", 24 }, { "height", 24 } },
                              { { "url", "https://yt3.ggpht.com/" + token(40) + "=w48-h48-c-k-nd" },
                                  { "width", 48 }, { "height", 48 } } } },
                        { "accessibility", { { "accessibilityData", { { "label", name } } } } } } },
                { "isCustomEmoji", true } } } };
    }

    Json message()
    {
        // The last entries are multi-byte UTF-8, so byte counts exceed character counts. This
        // source must be compiled as UTF-8: dump() throws by default on a string that is not valid
        // UTF-8.
        static const char* const words[] = { "hello", "great", "stream", "tonight", "lol", "that", "was",
            "amazing", "chat", "the", "question", "is", "when", "next", "one", "🎉", "日本語", "grüße" };
        Json runs = Json::array();
        // One to three runs, each an emoji with a chance of one in five, otherwise one to nine
        // words joined by single spaces. There is always at least one run, and a text run is never
        // empty.
        const unsigned parts = 1 + below(3);
        for (unsigned p = 0; p < parts; ++p) {
            if (below(5) == 0) {
                runs.push_back(emoji());
                continue;
            }
            std::string text;
            const unsigned count = 1 + below(9);
            for (unsigned w = 0; w < count; ++w) {
                if (w)
                    text += ' ';
                text += words[below(sizeof(words) / sizeof(words[0]))];
            }
            runs.push_back({ { "text", text } });
        }
        return { { "runs", runs } };
    }

    // Call this only for a viewer who has a badge: anything but a moderator falls through to the
    // member form. The result is an array with one element.
    Json badges(const Viewer& v)
    {
        if (v.badge == Badge::moderator)
            return { { { "liveChatAuthorBadgeRenderer",
                { { "icon", { { "iconType", "MODERATOR" } } }, { "tooltip", "Moderator" },
                    { "accessibility", { { "accessibilityData", { { "label", "Moderator" } } } } } } } } };
        const std::string tip = "Member (" + std::to_string(v.months) + " months)";
        return { { { "liveChatAuthorBadgeRenderer",
            { { "customThumbnail", thumbnails("https://yt3.ggpht.com/" + token(40), { 16, 32 }) },
                { "tooltip", tip },
                { "accessibility", { { "accessibilityData", { { "label", tip } } } } } } } } };
    }

    // The members every renderer shares, in the order the chat writes them.
    Json author(Json renderer, const Viewer& v, std::int64_t timestampUs)
    {
        // Keys the caller already put in the renderer come before these, and keys it adds to the
        // result come after. That is why a message is passed in, while the tracking parameters are
        // set on the returned object.
        renderer["authorName"] = { { "simpleText", v.name } };
        renderer["authorPhoto"] = thumbnails(v.photo, { 32, 64 });
        renderer["contextMenuEndpoint"] = { { "clickTrackingParams", token(28) },
            { "commandMetadata", { { "webCommandMetadata", { { "ignoreNavigation", true } } } } },
            { "liveChatItemContextMenuEndpoint", { { "params", token(64) } } } };
        renderer["id"] = "Ch" + token(58);
        renderer["timestampUsec"] = std::to_string(timestampUs);
        // Without a badge the key is left out altogether, rather than written as an empty array.
        if (v.badge != Badge::none)
            renderer["authorBadges"] = badges(v);
        renderer["authorExternalChannelId"] = v.channelId;
        renderer["contextMenuAccessibility"] = { { "accessibilityData", { { "label", "Chat actions" } } } };
        return renderer;
    }

    // The reference stays valid for the maker's lifetime because the pool never grows after
    // construction.
    const Viewer& viewer() { return viewers_[below(unsigned(viewers_.size()))]; }

    Json text(std::int64_t timestampUs)
    {
        Json r = author({ { "message", message() } }, viewer(), timestampUs);
        r["trackingParams"] = token(36);
        return r;
    }

    Json paid(std::int64_t timestampUs)
    {
        static const char* const amounts[] = { "£5.00", "$10.00", "€2,00", "¥1,500", "CA$20.00", "₹199.00" };
        // Four in five paid messages have text; the fifth has no "message" key at all.
        Json r = author(below(5) ? Json { { "message", message() } } : Json::object(), viewer(), timestampUs);
        // The bound is written by hand and must match the six entries above: a larger one would
        // read past the table, a smaller one would leave amounts unused.
        r["purchaseAmountText"] = { { "simpleText", amounts[below(6)] } };
        // Several of these values exceed 2147483647, the largest signed 32-bit integer, so a
        // reader needs a wider or unsigned type for them.
        r["headerBackgroundColor"] = 4278239141;
        r["headerTextColor"] = 4278190080;
        r["bodyBackgroundColor"] = 4280150454;
        r["bodyTextColor"] = 4278190080;
        r["authorNameTextColor"] = 2315255808;
        r["timestampColor"] = 2147483648;
        r["textInputBackgroundColor"] = 822083583;
        r["trackingParams"] = token(36);
        return r;
    }

    Json sticker(std::int64_t timestampUs)
    {
        Json r = author(Json::object(), viewer(), timestampUs);
        r["sticker"] = thumbnails("https://lh3.googleusercontent.com/" + token(80), { 40, 80 });
        // Goes beside the thumbnail list, within the object that thumbnails() returned.
        r["sticker"]["accessibility"] = { { "accessibilityData", { { "label", "A waving hand" } } } };
        r["moneyChipBackgroundColor"] = 4280191205;
        r["moneyChipTextColor"] = 4278190080;
        r["purchaseAmountText"] = { { "simpleText", "£2.00" } };
        r["stickerDisplayWidth"] = 40;
        r["stickerDisplayHeight"] = 40;
        r["backgroundColor"] = 4279592384;
        r["authorNameTextColor"] = 3019898879;
        r["trackingParams"] = token(36);
        return r;
    }

    Json membership(std::int64_t timestampUs)
    {
        // Picked once and used for both the months and the author fields; a second call would most
        // likely name somebody else.
        const Viewer& v = viewer();
        Json r;
        // Half are welcomes, with a subtext made of runs and no message. The other half are
        // milestones, with a plain subtext such as "Member for 7 months (Gold)" and a message.
        if (below(2)) {
            r["headerSubtext"] = { { "runs",
                { { { "text", "Welcome to " } }, { { "text", "Gold" } }, { { "text", "!" } } } } };
        } else {
            r["headerSubtext"]
                = { { "simpleText", "Member for " + std::to_string(v.months) + " months (Gold)" } };
            r["message"] = message();
        }
        return author(r, v, timestampUs);
    }

    Json gift(std::int64_t timestampUs)
    {
        const Viewer& v = viewer();
        Json header = author(Json::object(), v, timestampUs);
        // In a gift these three belong to the outer object, so they are taken out of the header
        // and written again below. The outer id is a fresh token, not the one erased here.
        header.erase("id");
        header.erase("timestampUsec");
        header.erase("authorExternalChannelId");
        // The number of gifts, 1 to 20, is a run of its own between two fixed texts, so a reader
        // has to join the runs or pick out the middle one.
        header["primaryText"] = { { "runs",
            { { { "text", "Gifted " } }, { { "text", std::to_string(1 + below(20)) } },
                { { "text", " memberships" } } } } };
        header["image"] = thumbnails("https://yt3.ggpht.com/" + token(60), { 48 });
        return { { "id", "Ch" + token(58) }, { "timestampUsec", std::to_string(timestampUs) },
            { "authorExternalChannelId", v.channelId },
            { "header", { { "liveChatSponsorshipsHeaderRenderer", header } } } };
    }

    // Adding, removing or moving a single draw changes everything generated after it for the same
    // seed, and with it the file size.
    std::mt19937_64 random_;
    std::vector<Viewer> viewers_;
    std::vector<std::string> emojiIds_;
};

} // namespace

std::size_t ReplayGenerator::writeChatDownloader(const std::string& path, int items, unsigned seed)
{
    // Binary mode keeps each newline a single byte on every platform, so the returned count
    // matches what is written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    Maker maker(seed);
    std::size_t bytes = 0;
    std::int64_t offsetMs = 0;
    std::int64_t timestampUs = 1709290800000000;
    auto put = [&](const std::string& text) {
        out.write(text.data(), std::streamsize(text.size()));
        bytes += text.size();
    };
    put("[\n");
    for (int i = 0; i < items; ++i) {
        // Steps run from 50 to 449 ms and then repeat. The first two items land at 50 and 101 ms,
        // while the timestamp advances by 50000 and then 51001 µs; the extra i % 1000 gives it
        // digits below the millisecond. Both clocks rise with every item.
        offsetMs += 50 + i % 400;
        timestampUs += (50 + i % 400) * 1000 + i % 1000;
        std::string item = maker.simplified(offsetMs, timestampUs).dump(4);
        // Indented one level more, as an element of the array.
        std::string indented = "    ";
        // dump(4) indents from column zero, so each line needs four more spaces. Newlines inside
        // strings are escaped by dump(), so every raw one found here is layout and no text is
        // altered.
        for (char c : item) {
            indented += c;
            if (c == '\n')
                indented += "    ";
        }
        // The last item gets no comma, as JSON requires. With zero items the file is just the two
        // bracket lines, 4 bytes.
        put(indented + (i + 1 < items ? ",\n" : "\n"));
    }
    put("]\n");
    return bytes;
}

// Nothing generated depends on the line count, so for one seed a shorter file is the exact
// beginning of a longer one. This lets a caller measure a sample and scale up to a target size. A
// repeated call on the same path replaces the file.
std::size_t ReplayGenerator::write(const std::string& path, int lines, unsigned seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    Maker maker(seed);
    std::size_t bytes = 0;
    std::int64_t offsetMs = 0;
    std::int64_t timestampUs = 1709290800000000; // an evening in March 2024
    for (int i = 0; i < lines; ++i) {
        // The same steps as in the array writer, so entry i has the same times in both formats;
        // change the two together.
        offsetMs += 50 + i % 400;
        timestampUs += (50 + i % 400) * 1000 + i % 1000;
        // dump() without an indent puts no newline in its output, so each line of the file is one
        // complete JSON object.
        const std::string text = maker.line(offsetMs, timestampUs).dump() + '\n';
        out.write(text.data(), std::streamsize(text.size()));
        bytes += text.size();
    }
    return bytes;
}

} // namespace corvalis::bench
