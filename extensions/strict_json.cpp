/*
 * Decodes a JSON document in one pass straight into caller-bound fields, building no tree:
 * decodeStrictJson refuses a byte-order mark, repairs invalid UTF-8 and drives nlohmann's SAX
 * reader with StrictDecoder as the handler. The decoder keeps a stack of frames, one per open
 * object, bound array or skipped value. Each value event asks placeOfValue where the value lands,
 * then assigns it, pushes a frame for it or fails. A failure stores its message and returns false,
 * which stops the reader.
 */
#include "extensions/strict_json.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "platform/letter_case.hpp"

namespace ketril {

namespace {

using json = nlohmann::json;

enum class ValueKind { Null, Flag, Number, Text, Object, Array };

const char* describe(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null: return "null";
        case ValueKind::Flag: return "true or false";
        case ValueKind::Number: return "a number";
        case ValueKind::Text: return "text";
        case ValueKind::Object: return "an object";
        case ValueKind::Array: return "an array";
    }
    return "a value";
}

// The case numbers are the variant's alternative indexes, so the order string*, bool*,
// ObjectField, ListField in FieldRule must match these cases.
ValueKind expectedKind(const FieldRule& rule) {
    switch (rule.target.index()) {
        case 0: return ValueKind::Text;
        case 1: return ValueKind::Flag;
        case 2: return ValueKind::Object;
        default: return ValueKind::Array;
    }
}

// Marks an object frame whose last key matched no field, so that key's value is skipped.
constexpr size_t kNoField = static_cast<size_t>(-1);

// Finds the field for `key`: the exact name first, then a name that differs only in
// letter case, in field order.
size_t findRule(const FieldRules& rules, std::string_view key) {
    // The exact pass runs first so that among fields differing only in case the exact spelling
    // wins; a key such as "NAME" falls to the second pass and takes the first field equal to it
    // ignoring case.
    for (size_t i = 0; i < rules.size(); ++i)
        if (rules[i].key == key) return i;
    for (size_t i = 0; i < rules.size(); ++i)
        if (platform::equalIgnoringCase(rules[i].key, key)) return i;
    return kNoField;
}

// Receives the reader's events and decodes each value where its key says. Values under
// unknown keys are only counted through, so their size and depth cost nothing.
class StrictDecoder final : public nlohmann::json_sax<json> {
public:
    explicit StrictDecoder(const FieldRules& root) : m_root(root) {}

    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

    bool null() override { return scalar(ValueKind::Null, [](const FieldRule&) {}); }
    bool boolean(bool value) override {
        return scalar(ValueKind::Flag, [&](const FieldRule& rule) { *std::get<bool*>(rule.target) = value; });
    }
    // No field accepts a number, so under a known field these calls fail in scalar, and elsewhere
    // they are skipped or rejected.
    bool number_integer(number_integer_t) override { return scalar(ValueKind::Number, nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(ValueKind::Number, nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(ValueKind::Number, nullptr); }
    bool binary(binary_t&) override { return scalar(ValueKind::Text, nullptr); }
    bool string(string_t& value) override {
        return scalar(ValueKind::Text, [&](const FieldRule& rule) { *std::get<std::string*>(rule.target) = std::move(value); });
    }

    bool start_object(std::size_t) override {
        if (skipNested()) return true;
        Place place = placeOfValue();
        switch (place.kind) {
            case PlaceKind::Ignored:
                // A skip starts at depth 1; starts and ends nested inside it only count until the
                // matching end pops it.
                m_frames.push_back({FrameKind::Skip, {}, kNoField, {}, 1, {}});
                return true;
            case PlaceKind::Root:
                m_frames.push_back({FrameKind::Object, m_root, kNoField, {}, 0, ""});
                return true;
            case PlaceKind::Element:
                // append() adds the element to the list before its fields are read and gives the
                // rules bound to it; the path gains "[].", as in "contributes.commands[].".
                m_frames.push_back({FrameKind::Object, place.append(), kNoField, {}, 0, place.path + "[]."});
                return true;
            case PlaceKind::Field:
                if (auto* object = std::get_if<ObjectField>(&place.rule->target)) {
                    m_frames.push_back({FrameKind::Object, object->rules(), kNoField, {}, 0, place.path + "."});
                    return true;
                }
                return wrongType(place, ValueKind::Object);
        }
        return true;
    }

    bool end_object() override { return closeFrame(); }

    bool start_array(std::size_t) override {
        if (skipNested()) return true;
        Place place = placeOfValue();
        if (place.kind == PlaceKind::Ignored) {
            m_frames.push_back({FrameKind::Skip, {}, kNoField, {}, 1, {}});
            return true;
        }
        if (place.kind == PlaceKind::Field) {
            if (auto* list = std::get_if<ListField>(&place.rule->target)) {
                // Clearing first makes the array replace the list, so for a key repeated in the
                // document only the last array's elements remain.
                list->clear();
                m_frames.push_back({FrameKind::Array, {}, kNoField, list->append, 0, place.path});
                return true;
            }
        }
        // Arrays are accepted only under a list field; at the root, as a list element or under
        // another field they fail, reported against the kind that place expects.
        return wrongType(place, ValueKind::Array);
    }

    bool end_array() override { return closeFrame(); }

    bool key(string_t& name) override {
        Frame& top = m_frames.back();
        if (top.kind == FrameKind::Skip) return true;
        // Kept until the value's event arrives; a key with no field gives kNoField, which makes
        // placeOfValue ignore the value.
        top.pending = findRule(top.rules, name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
        // The reader's own message, without its internal error-code prefix.
        std::string message = failure.what();
        if (message.starts_with("[json.exception.")) {
            if (size_t end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
        }
        m_error = "invalid JSON: " + message;
        return false;
    }

private:
    enum class FrameKind { Object, Array, Skip };
    struct Frame {
        FrameKind kind;
        FieldRules rules;                       // Object: the fields of the record
        size_t pending;                         // Object: the index of the field of the key just read
        std::function<FieldRules()> append;     // Array: adds an element
        int depth;                              // Skip: how many levels are still open
        std::string path;                       // where this value sits, for messages
    };

    enum class PlaceKind { Root, Field, Element, Ignored };
    struct Place {
        PlaceKind kind;
        const FieldRule* rule = nullptr;
        std::function<FieldRules()> append;
        std::string path;
    };

    // Inside a skipped value every nested start only deepens the skip.
    bool skipNested() {
        if (m_frames.empty() || m_frames.back().kind != FrameKind::Skip) return false;
        ++m_frames.back().depth;
        return true;
    }

    bool closeFrame() {
        Frame& top = m_frames.back();
        // A skip frame pops only when its depth reaches 0, on the end matching the start that
        // opened it; other frames pop at once.
        if (top.kind == FrameKind::Skip && --top.depth > 0) return true;
        m_frames.pop_back();
        return true;
    }

    Place placeOfValue() const {
        if (m_frames.empty()) return {PlaceKind::Root, nullptr, {}, "the document"};
        const Frame& top = m_frames.back();
        if (top.kind == FrameKind::Skip) return {PlaceKind::Ignored, nullptr, {}, {}};
        if (top.kind == FrameKind::Array) return {PlaceKind::Element, nullptr, top.append, top.path};
        if (top.pending == kNoField) return {PlaceKind::Ignored, nullptr, {}, {}};
        const FieldRule& rule = top.rules[top.pending];
        // The path uses the field's own key, not the document's spelling: a key "TITLE" in a
        // command is reported as "contributes.commands[].title".
        return {PlaceKind::Field, &rule, {}, top.path + std::string(rule.key)};
    }

    template <class Assign>
    bool scalar(ValueKind kind, Assign assign) {
        if (!m_frames.empty() && m_frames.back().kind == FrameKind::Skip) return true;
        Place place = placeOfValue();
        switch (place.kind) {
            case PlaceKind::Ignored:
                return true;
            case PlaceKind::Root:
                // A null document leaves every field as it was; any other scalar there fails.
                return kind == ValueKind::Null || wrongType(place, kind);
            case PlaceKind::Element:
                // A null element is an element with every field empty.
                if (kind != ValueKind::Null) return wrongType(place, kind);
                // Only the side effect is wanted: the element is added with all fields left empty.
                place.append();
                return true;
            case PlaceKind::Field:
                // Null on a known field is accepted and leaves the field unchanged, object and
                // list fields included.
                if (kind == ValueKind::Null) return true;
                if (kind != expectedKind(*place.rule)) return wrongType(place, kind);
                // Number callbacks pass nullptr, which cannot be called, so the assignment is
                // compiled only for real assigners.
                if constexpr (!std::is_same_v<Assign, std::nullptr_t>) assign(*place.rule);
                return true;
        }
        return true;
    }

    // For the root and for elements the expected kind is an object. Text inside a command list,
    // for example, gives: invalid JSON: each element of "contributes.commands" must be an object,
    // not text.
    bool wrongType(const Place& place, ValueKind found) {
        ValueKind expected = ValueKind::Object;
        std::string where = place.path;
        if (place.kind == PlaceKind::Field) {
            expected = expectedKind(*place.rule);
            where = "\"" + where + "\"";
        } else if (place.kind == PlaceKind::Element) {
            where = "each element of \"" + where + "\"";
        }
        m_error = "invalid JSON: " + where + " must be " + describe(expected) + ", not " + describe(found);
        return false;
    }

    // Referenced, not copied: the caller's rules must stay alive for as long as the decoder reads.
    const FieldRules& m_root;
    std::vector<Frame> m_frames;
    // Set only where a callback then returns false, so the first failure's message is never
    // replaced.
    std::optional<std::string> m_error;
};

}  // namespace

// Fields are assigned as they are read, so on failure the fields already assigned keep their new
// values.
Result<void> decodeStrictJson(std::string_view text, const FieldRules& rules) {
    // The reader would pass over a byte-order mark silently; the format forbids one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("invalid JSON: a byte-order mark before the value is not allowed");
    // Bytes that are not UTF-8 are read as U+FFFD instead of failing the whole document.
    std::string repaired = replaceInvalidUtf8(text);
    StrictDecoder decoder(rules);
    // With strict set to true, anything but white space after the value is an error; with
    // ignore_comments set to false, comments are errors too.
    bool decoded = json::sax_parse(repaired, &decoder, json::input_format_t::json, true, false);
    if (decoder.error()) return fail(*decoder.error());
    if (!decoded) return fail("invalid JSON");
    return {};
}

}  // namespace ketril
