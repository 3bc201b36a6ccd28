#pragma once

// The strict reader behind stored extension files and VS Code package manifests. A
// document is decoded straight into the fields of a record, key by key in document
// order: a key is matched to a field by its exact name first and otherwise without
// regard to letter case; keys that match no field are skipped whatever they hold; null
// leaves a field as it is; a value of the wrong JSON type fails the whole document.
// The document must be one JSON value with nothing but white space after it and no
// byte-order mark in front of it.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace ketril {

struct FieldRule;
using FieldRules = std::vector<FieldRule>;

// A nested object: the rules of the record it is decoded into.
struct ObjectField {
    std::function<FieldRules()> rules;
};

// An array of objects: a JSON array replaces the list's elements; each element is
// appended first and then decoded by the rules it returns.
struct ListField {
    std::function<void()> clear;
    std::function<FieldRules()> append;
};

struct FieldRule {
    std::string_view key;
    std::variant<std::string*, bool*, ObjectField, ListField> target;
};

// A list field for a std::vector of records whose rules `rulesFor` gives.
template <class Record>
ListField listOf(std::vector<Record>& list, FieldRules (*rulesFor)(Record&)) {
    return {[&list] { list.clear(); }, [&list, rulesFor] { return rulesFor(list.emplace_back()); }};
}

// Decodes `text`, which must hold one JSON object (or null), into the fields that
// `rules` bind. Fails with the JSON reader's message.
[[nodiscard]] Result<void> decodeStrictJson(std::string_view text, const FieldRules& rules);

}  // namespace ketril
