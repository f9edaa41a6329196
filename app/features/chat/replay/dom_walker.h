#pragma once

#include "app/features/chat/replay/ondemand_walker.h"

namespace corvalis::replay {

// Reads a document simdjson's own parser has built, with the calls of OnDemandWalker, so that one reader of
// a line serves both. The parser checks a line's grammar, UTF-8 and strings while it builds the document,
// in the same pass that finds its structure, and the document can then be read in any order at little
// cost: it is the quick way through a line. Its strings come with their escapes decoded.
//
// What the parser keeps is the values, not their text: a number, a literal, an object or an array read as
// written (rawTextForm() of anything but a string) makes ok() false. So does anything else unexpected; a
// line that leaves ok() false is read again from its text.
class DomWalker {
public:
    using Value = simdjson::dom::element;

    DomWalker(const Value& root, TextStore* store = nullptr)
        : root_(root)
        , store_(store)
    {
    }

    bool ok() const { return ok_; }

    // The root value when it is an object or an array.
    bool root(Value& out)
    {
        out = root_;
        const JsonKind k = kind(out);
        return k == JsonKind::object || k == JsonKind::array;
    }

    JsonKind kind(const Value& value) const
    {
        switch (value.type()) {
        case simdjson::dom::element_type::OBJECT:
            return JsonKind::object;
        case simdjson::dom::element_type::ARRAY:
            return JsonKind::array;
        case simdjson::dom::element_type::STRING:
            return JsonKind::string;
        case simdjson::dom::element_type::BOOL:
            return JsonKind::boolean;
        case simdjson::dom::element_type::NULL_VALUE:
            return JsonKind::null;
        default:
            return JsonKind::number;
        }
    }
    // The strings hold no escapes: the parser decoded them.
    static constexpr bool escapes() { return false; }

    // A string value's text.
    std::string_view stringContent(const Value& value)
    {
        std::string_view text;
        if (!ok_ || value.get_string().get(text)) {
            ok_ = false;
            return {};
        }
        return text;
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
        simdjson::dom::object object;
        if (!ok_ || value.get_object().get(object)) {
            ok_ = false;
            return;
        }
        for (const simdjson::dom::key_value_pair member : object) {
            Value memberValue = member.value;
            onField(member.key, memberValue);
            if (!ok_)
                return;
        }
    }
    // `value` must be an array; onElement(value) per element while it returns true.
    template <typename F> void elements(const Value& value, F&& onElement)
    {
        simdjson::dom::array array;
        if (!ok_ || value.get_array().get(array)) {
            ok_ = false;
            return;
        }
        for (Value element : array) {
            if (!onElement(element) || !ok_)
                return;
        }
    }

private:
    Value root_;
    TextStore* store_;
    bool ok_ = true;
};

} // namespace corvalis::replay
