#pragma once

// Replay files reach hundreds of megabytes, so the replay importer reads them with simdjson's on-demand
// parser instead of the project's JSON type (nlohmann::ordered_json): no tree is built, records are made
// straight from the text. This folder is the only place in the code base that uses a second JSON library.
#include <simdjson.h>

#include "app/chat/replay/text_store.h"

#include <QString>

#include <string>
#include <string_view>
#include <utility>

namespace corvalis::replay {

namespace od = simdjson::ondemand;

enum class JsonKind { null, boolean, number, string, object, array };

// The kind of a value by its first character, which is also the type of its entry on simdjson's tape.
inline JsonKind jsonKindOf(char first)
{
    switch (first) {
    case '{':
        return JsonKind::object;
    case '[':
        return JsonKind::array;
    case '"':
        return JsonKind::string;
    case 't':
    case 'f':
        return JsonKind::boolean;
    case 'n':
        return JsonKind::null;
    default:
        return JsonKind::number;
    }
}

// Whether a key is the given one. With the length known at compile time the comparison is inlined; keys are
// compared for every member of every object read, and a library call each time showed in profiles.
template <size_t N> inline bool keyIs(std::string_view key, const char (&name)[N])
{
    return key.size() == N - 1 && __builtin_memcmp(key.data(), name, N - 1) == 0;
}

// A piece of the document's text: the characters between a string's quotes (escapes not yet decoded), or
// a value written out verbatim (a number, a literal, an object's JSON).
struct RawText {
    std::string_view raw;
    bool quoted = false;
};

// Reads one on-demand document front to back, the only order such a document can be read in. The text must
// have passed JsonSyntax::isValid: a value the caller does not read is simply passed over by the parser,
// which does not look inside it.
//
// An unexpected parser error makes ok() false; every call after that returns at once, so callers check ok()
// only where they decide.
class OnDemandWalker {
public:
    using Value = od::value;

    // `escapes`: whether the text holds a backslash at all. With a store, decoded texts are kept in it.
    OnDemandWalker(od::document& document, bool escapes, TextStore* store = nullptr)
        : document_(document)
        , escapes_(escapes)
        , store_(store)
    {
    }

    bool ok() const { return ok_; }

    // The root value when it is an object or an array (a scalar root is no use to either form).
    bool root(od::value& out);

    JsonKind kind(od::value& value);
    bool escapes() const { return escapes_; }

    // A string value's text, escapes decoded.
    QString string(od::value& value);
    // The characters between a string value's quotes, undecoded.
    std::string_view stringContent(od::value& value);
    // Any value as text: a string's text, a number or literal as written, an object or array as its JSON
    // text.
    QString textForm(od::value& value);
    RawText rawTextForm(od::value& value);
    // The text of a piece, escapes decoded.
    QString decode(const RawText& text);
    // A number's text as written.
    std::string_view number(od::value& value);
    bool isTrue(od::value& value);
    // Where a value starts, and the JSON text from such a start to the end of the value read last: the text
    // of an object whose members the caller has read itself.
    const char* start(od::value& value) { return value.raw_json_token().data(); }
    QString textSince(const char* begin);

    // `value` must be an object (check kind() first); onField(key, value) for every member in order.
    template <typename F> void fields(od::value& value, F&& onField);
    // `value` must be an array; onElement(value) per element while it returns true.
    template <typename F> void elements(od::value& value, F&& onElement);

    // Decodes the characters between a JSON string's quotes to UTF-16; a lone surrogate escape stays a code
    // unit of its own. The bytes must be valid UTF-8 with valid escapes. False when they are not.
    static bool decodeString(std::string_view content, QString& out);
    // A key with escapes, as UTF-8 for comparing with the keys looked for (which are plain ASCII).
    static bool decodeKey(std::string_view raw, std::string& out);
    // The pieces' texts one after the other, in one allocation.
    QString decodeJoined(const RawText* pieces, size_t count);

    // decode() and decodeJoined() for any reader of a document: `escapes` whether quoted pieces hold escapes
    // still to be decoded, `store` where the texts go (none: strings of their own). `ok` becomes false on
    // bad input.
    static QString decodeText(const RawText& text, bool escapes, TextStore* store, bool& ok);
    static QString decodeJoinedText(
        const RawText* pieces, size_t count, bool escapes, TextStore* store, bool& ok);

private:
    // Both write at most one UTF-16 code unit per input byte and give the number written, -1 on bad input.
    static qsizetype decodeInto(std::string_view content, char16_t* out);
    static qsizetype decodeUtf8Into(std::string_view utf8, char16_t* out);
    std::string_view token(od::value& value);
    bool keyOf(od::field& field, std::string_view& key, std::string& scratch);

    od::document& document_;
    // Most entries hold no backslash at all; then no string or key needs its escapes decoded.
    bool escapes_;
    TextStore* store_;
    bool ok_ = true;
};

template <typename F> void OnDemandWalker::fields(od::value& value, F&& onField)
{
    od::object object;
    if (!ok_ || value.get_object().get(object)) {
        ok_ = false;
        return;
    }
    std::string scratch;
    for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) || !keyOf(field, key, scratch)) {
            ok_ = false;
            return;
        }
        onField(key, field.value());
        if (!ok_)
            return;
    }
}

template <typename F> void OnDemandWalker::elements(od::value& value, F&& onElement)
{
    od::array array;
    if (!ok_ || value.get_array().get(array)) {
        ok_ = false;
        return;
    }
    for (auto entry : array) {
        od::value element;
        if (std::move(entry).get(element)) {
            ok_ = false;
            return;
        }
        // Leaving an array early is fine: the parser passes over the rest when the parent moves on.
        if (!onElement(element) || !ok_)
            return;
    }
}

} // namespace corvalis::replay
