#pragma once

#include "app/chat/replay/ondemand_walker.h"

#include <cstring>

namespace corvalis::replay {

// Reads a document simdjson's own parser has built, with the calls of OnDemandWalker, so that one reader of
// a line serves both. The parser checks a line's grammar, UTF-8 and strings while it builds the document,
// in the same pass that finds its structure, and the document can then be read in any order at little
// cost. Its strings come with their escapes decoded, which makes it the quick way through a line that
// holds escapes (IndexWalker reads the others).
//
// What the parser keeps is the values, not their text: a number, a literal, an object or an array read as
// written (rawTextForm() of anything but a string) makes ok() false. So does anything else unexpected; a
// line that leaves ok() false is read again from its text.
class DomWalker {
public:
    // A value of the document: where it begins on the parser's tape. The reader walks the tape itself, as
    // the library's own iterators do: they build a value of two words for every member passed over, and
    // copying those showed in profiles as a good part of reading a line.
    struct Value {
        size_t at = 0;
    };

    // `document`: the parser's document of the line, which must have been built without error.
    explicit DomWalker(const simdjson::dom::document& document, TextStore* store = nullptr)
        : tape_(document.tape.get())
        , strings_(document.string_buf.get())
        , store_(store)
    {
    }

    bool ok() const { return ok_; }

    // The root value when it is an object or an array.
    bool root(Value& out)
    {
        // The tape starts with the root's own entry; the value follows it.
        out = Value { 1 };
        const JsonKind k = kind(out);
        return k == JsonKind::object || k == JsonKind::array;
    }

    JsonKind kind(const Value& value) const { return jsonKindOf(type(value.at)); }
    // The strings hold no escapes: the parser decoded them.
    static constexpr bool escapes() { return false; }

    // A string value's text.
    std::string_view stringContent(const Value& value)
    {
        if (!ok_ || type(value.at) != '"') {
            ok_ = false;
            return {};
        }
        return stringAt(value.at);
    }
    RawText rawTextForm(const Value& value)
    {
        if (kind(value) == JsonKind::string)
            return { stringContent(value), true };
        ok_ = false;
        return {};
    }

    QString decode(const RawText& text) { return OnDemandWalker::decodeText(text, false, store_, ok_); }
    QString decodeJoined(const RawText* pieces, size_t count)
    {
        return OnDemandWalker::decodeJoinedText(pieces, count, false, store_, ok_);
    }

    // `value` must be an object; onField(key, value) for every member in order.
    template <typename F> void fields(const Value& value, F&& onField)
    {
        if (!ok_ || type(value.at) != '{') {
            ok_ = false;
            return;
        }
        // A key, then its value, up to the object's closing entry.
        const size_t end = closing(value.at);
        for (size_t at = value.at + 1; at < end; at = after(at + 1)) {
            Value member { at + 1 };
            onField(stringAt(at), member);
            if (!ok_)
                return;
        }
    }
    // `value` must be an array; onElement(value) per element while it returns true.
    template <typename F> void elements(const Value& value, F&& onElement)
    {
        if (!ok_ || type(value.at) != '[') {
            ok_ = false;
            return;
        }
        const size_t end = closing(value.at);
        for (size_t at = value.at + 1; at < end; at = after(at)) {
            Value element { at };
            if (!onElement(element) || !ok_)
                return;
        }
    }

private:
    // The tape is simdjson's documented format: one word per entry, its top byte the entry's type. An
    // object or array entry holds where its value ends (just after its closing entry); a number takes a
    // second word; a string holds where its length (four bytes) and its bytes are in the string buffer.
    char type(size_t at) const { return char(tape_[at] >> 56); }
    size_t closing(size_t at) const { return size_t(quint32(tape_[at])) - 1; }
    size_t after(size_t at) const
    {
        switch (type(at)) {
        case '{':
        case '[':
            return size_t(quint32(tape_[at]));
        case 'l':
        case 'u':
        case 'd':
            return at + 2;
        default:
            return at + 1;
        }
    }
    std::string_view stringAt(size_t at) const
    {
        const uint8_t* entry = strings_ + (tape_[at] & simdjson::internal::JSON_VALUE_MASK);
        quint32 length = 0;
        std::memcpy(&length, entry, sizeof length);
        return { reinterpret_cast<const char*>(entry + sizeof length), length };
    }

    const uint64_t* tape_;
    const uint8_t* strings_;
    TextStore* store_;
    bool ok_ = true;
};

} // namespace corvalis::replay
