/*
 * Converts extension records to and from JSON. Decoding binds each key to a record field through
 * FieldRules tables handed to decodeStrictJson; encoding writes the stored file form by hand, key
 * by key, so its layout and escaping are fixed; toJson builds the nlohmann value sent over the
 * bridge. appendQuoted does all string escaping for the stored form, and appendKey places the
 * separators that keep the members in order.
 */
#include "extensions/extension.hpp"

#include "extensions/strict_json.hpp"
#include "base/utf8.hpp"
#include "platform/letter_case.hpp"

namespace ketril {

namespace {

// Each rule holds the address of a field of `command`, so the record must outlive the decoding
// that writes into it.
FieldRules commandRules(ExtensionCommand& command) {
    return {
        {"id", &command.ID},
        {"title", &command.Title},
        {"command", &command.Command},
        {"icon", &command.Icon},
        {"requiresProject", &command.RequiresProject},
        {"unsupported", &command.Unsupported},
        {"note", &command.Note},
    };
}

// The commands key pairs the Commands vector with commandRules through listOf, so each element of
// the array is read by the same rules as a single command.
FieldRules extensionRules(Extension& extension) {
    return {
        {"id", &extension.ID},
        {"name", &extension.Name},
        {"description", &extension.Description},
        {"author", &extension.Author},
        {"version", &extension.Version},
        {"builtIn", &extension.BuiltIn},
        {"commands", listOf(extension.Commands, commandRules)},
    };
}

// A JSON string: the quote, the backslash and control characters escaped as JSON asks,
// and the characters that are unsafe inside an HTML page escaped as well.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        // A byte that does not begin valid UTF-8 becomes U+FFFD and only that one byte is skipped,
        // so decoding resumes at the next byte.
        if (length == 0) {
            appendUtf8(out, 0xFFFD);
            ++at;
            continue;
        }
        at += length;
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '<': case '>': case '&': case 0x2028: case 0x2029:
                out += "\\u";
                out.push_back(hex[(cp >> 12) & 0xF]);
                out.push_back(hex[(cp >> 8) & 0xF]);
                out.push_back(hex[(cp >> 4) & 0xF]);
                out.push_back(hex[cp & 0xF]);
                break;
            default:
                if (cp < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[cp >> 4]);
                    out.push_back(hex[cp & 0xF]);
                } else {
                    // Everything else, including characters beyond the basic plane, is written
                    // back as UTF-8 unchanged.
                    appendUtf8(out, cp);
                }
        }
    }
    out.push_back('"');
}

// Writes `"key": ` at the given indentation, after the separator of the previous member.
void appendKey(std::string& out, std::string_view indent, std::string_view key, bool first) {
    // The first member of an object takes no comma, so a caller passes first only for the opening
    // key.
    out += first ? "\n" : ",\n";
    out += indent;
    appendQuoted(out, key);
    out += ": ";
}

void appendText(std::string& out, std::string_view indent, std::string_view key, std::string_view value, bool first = false) {
    appendKey(out, indent, key, first);
    appendQuoted(out, value);
}

void appendFlag(std::string& out, std::string_view indent, std::string_view key, bool value) {
    // Flags always follow a text member here, so a flag never opens an object.
    appendKey(out, indent, key, false);
    out += value ? "true" : "false";
}

}  // namespace

Result<Extension> decodeExtension(std::string_view text) {
    Extension extension;
    // The record is decoded into a local; on failure the partly filled record is dropped and the
    // decoder's error returned.
    if (auto decoded = decodeStrictJson(text, extensionRules(extension)); !decoded) return std::unexpected(decoded.error());
    return extension;
}

bool isCompleteExtension(const Extension& extension) {
    // Description, author, version and the command fields may all be empty.
    return !extension.ID.empty() && !extension.Name.empty() && !extension.Commands.empty();
}

std::string encodeExtension(const Extension& extension) {
    // The output starts "{\n  \"id\": ..." and each later member begins with ",\n" and its
    // indentation.
    std::string out = "{";
    appendText(out, "  ", "id", extension.ID, true);
    appendText(out, "  ", "name", extension.Name);
    appendText(out, "  ", "description", extension.Description);
    appendText(out, "  ", "author", extension.Author);
    appendText(out, "  ", "version", extension.Version);
    appendFlag(out, "  ", "builtIn", extension.BuiltIn);
    appendKey(out, "  ", "commands", false);
    if (extension.Commands.empty()) {
        // An empty list is written as "[]" on the key's line instead of brackets spread over
        // lines.
        out += "[]";
    } else {
        out += "[";
        for (size_t i = 0; i < extension.Commands.size(); ++i) {
            const ExtensionCommand& command = extension.Commands[i];
            // Command objects sit at four spaces and their members at six, one level deeper than
            // the record's.
            out += i == 0 ? "\n    {" : ",\n    {";
            appendText(out, "      ", "id", command.ID, true);
            appendText(out, "      ", "title", command.Title);
            appendText(out, "      ", "command", command.Command);
            appendText(out, "      ", "icon", command.Icon);
            appendFlag(out, "      ", "requiresProject", command.RequiresProject);
            appendFlag(out, "      ", "unsupported", command.Unsupported);
            appendText(out, "      ", "note", command.Note);
            out += "\n    }";
        }
        out += "\n  ]";
    }
    out += "\n}";
    return out;
}

nlohmann::json toJson(const Extension& extension) {
    nlohmann::json commands = nlohmann::json::array();
    for (const auto& command : extension.Commands)
        commands.push_back({
            {"id", command.ID},
            {"title", command.Title},
            {"command", command.Command},
            {"icon", command.Icon},
            {"requiresProject", command.RequiresProject},
            {"unsupported", command.Unsupported},
            {"note", command.Note},
        });
    // Same keys as the stored form, but nlohmann::json keeps object keys sorted, so the field
    // order of encodeExtension is not kept once dumped.
    return {
        {"id", extension.ID},
        {"name", extension.Name},
        {"description", extension.Description},
        {"author", extension.Author},
        {"version", extension.Version},
        {"builtIn", extension.BuiltIn},
        {"commands", std::move(commands)},
    };
}

nlohmann::json toJson(const std::vector<Extension>& extensions) {
    nlohmann::json list = nlohmann::json::array();
    // An empty vector gives an empty array.
    for (const auto& extension : extensions) list.push_back(toJson(extension));
    return list;
}

}  // namespace ketril
