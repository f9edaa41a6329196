#pragma once

#include "app/chat/replay/ondemand_walker.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace corvalis::replay {

// A text as simdjson's first stage left it, its grammar checked over the index (JsonSyntax::checkIndexed).
struct IndexedText {
    std::string_view text;
    const uint32_t* indexes = nullptr; // where each token begins
    size_t count = 0; // and indexes[count] is the text's size
    const uint32_t* closing = nullptr; // at the index of each "{" and "[": the index of its closing bracket
    bool escapes = false; // whether the text holds a backslash
};

// Reads an indexed text with the calls of OnDemandWalker, and to the same effect, so that one reader of a
// line serves both: the text's tokens are reached through the index, and a value the caller does not read
// is passed over in one step, as its closing bracket is known. The first stage is the part of parsing that
// looks at every byte; the grammar is then checked a token at a time, and nothing is decoded or copied
// that the reader does not ask for: most of a line is strings nobody reads (tracking parameters, other
// thumbnails), which a parser that builds the document copies whole.
class IndexWalker {
public:
    // A value: the index of its first token.
    struct Value {
        uint32_t at = 0;
    };

    explicit IndexWalker(const IndexedText& text, TextStore* store = nullptr)
        : text_(text.text.data())
        , indexes_(text.indexes)
        , closing_(text.closing)
        , escapes_(text.escapes)
        , store_(store)
    {
    }

    bool ok() const { return ok_; }

    // The root value when it is an object or an array.
    bool root(Value& out)
    {
        out = Value { 0 };
        const JsonKind k = kind(out);
        return k == JsonKind::object || k == JsonKind::array;
    }

    JsonKind kind(const Value& value) const { return jsonKindOf(first(value.at)); }
    bool escapes() const { return escapes_; }

    // The characters between a string value's quotes, undecoded.
    std::string_view stringContent(const Value& value)
    {
        if (!ok_ || first(value.at) != '"') {
            ok_ = false;
            return {};
        }
        return content(value.at);
    }
    RawText rawTextForm(const Value& value)
    {
        switch (kind(value)) {
        case JsonKind::string:
            return { stringContent(value), true };
        case JsonKind::object:
        case JsonKind::array:
            return { stretch(value.at, closing_[value.at]), false };
        default:
            return { stretch(value.at, value.at), false };
        }
    }

    QString decode(const RawText& text) { return OnDemandWalker::decodeText(text, escapes_, store_, ok_); }
    QString decodeJoined(const RawText* pieces, size_t count)
    {
        return OnDemandWalker::decodeJoinedText(pieces, count, escapes_, store_, ok_);
    }

    // `value` must be an object; onField(key, value) for every member in order.
    template <typename F> void fields(const Value& value, F&& onField)
    {
        if (!ok_ || first(value.at) != '{') {
            ok_ = false;
            return;
        }
        const uint32_t close = closing_[value.at];
        std::string scratch;
        // A key, its ":", its value, then a "," or the closing bracket.
        for (uint32_t at = value.at + 1; at < close; at = after(at + 2) + 2) {
            Value member { at + 2 };
            std::string_view key = content(at);
            if (escapes_ && std::memchr(key.data(), '\\', key.size())) {
                if (!OnDemandWalker::decodeKey(key, scratch)) {
                    ok_ = false;
                    return;
                }
                key = scratch;
            }
            onField(key, member);
            if (!ok_)
                return;
        }
    }
    // `value` must be an array; onElement(value) per element while it returns true.
    template <typename F> void elements(const Value& value, F&& onElement)
    {
        if (!ok_ || first(value.at) != '[') {
            ok_ = false;
            return;
        }
        const uint32_t close = closing_[value.at];
        // A value, then a "," or the closing bracket.
        for (uint32_t at = value.at + 1; at < close; at = after(at) + 2) {
            Value element { at };
            if (!onElement(element) || !ok_)
                return;
        }
    }

private:
    char first(uint32_t at) const { return text_[indexes_[at]]; }
    // The index of a value's last token.
    uint32_t after(uint32_t at) const
    {
        const char c = first(at);
        return c == '{' || c == '[' ? closing_[at] : at;
    }
    // Where the token after index `at` begins; the index ends with the text's size.
    const char* next(uint32_t at) const { return text_ + indexes_[at + 1]; }
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // The text from token `from` to the end of token `to`, without the white space after it.
    std::string_view stretch(uint32_t from, uint32_t to) const
    {
        const char* begin = text_ + indexes_[from];
        const char* last = next(to);
        while (last > begin && isSpace(last[-1]))
            --last;
        return { begin, size_t(last - begin) };
    }
    // A string token's characters between its quotes: it stretches to its closing quote and white space,
    // most often to the quote alone.
    std::string_view content(uint32_t at) const
    {
        const char* begin = text_ + indexes_[at] + 1;
        const char* quote = next(at) - 1;
        while (*quote != '"')
            --quote;
        return { begin, size_t(quote - begin) };
    }

    const char* text_;
    const uint32_t* indexes_;
    const uint32_t* closing_;
    bool escapes_;
    TextStore* store_;
    bool ok_ = true;
};

} // namespace corvalis::replay
