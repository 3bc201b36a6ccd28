#pragma once

// The extension records, and their JSON form: the bridge form and the stored file format.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ketril {

// The most an extension file may hold, stored or imported, as for a package's manifest.
inline constexpr std::size_t kMaxExtensionFileBytes = std::size_t{16} << 20;

// One command of an extension, normally one command line for the command shell.
struct ExtensionCommand {
    std::string ID;
    std::string Title;
    std::string Command;
    std::string Icon;
    bool RequiresProject = false;
    bool Unsupported = false;
    std::string Note;
};

// A named set of commands.
struct Extension {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string Author;
    std::string Version;
    bool BuiltIn = false;
    std::vector<ExtensionCommand> Commands;
};

// Decodes a stored extension file by the strict reading rules. The record's `BuiltIn`
// is whatever the file says; callers that list or install it clear it.
[[nodiscard]] Result<Extension> decodeExtension(std::string_view text);

// True when the record has an id, a name and at least one command.
bool isCompleteExtension(const Extension& extension);

// The stored file form: every key in field order, two spaces of indentation per level,
// "<", ">", "&", U+2028 and U+2029 escaped, bytes that are not UTF-8 as U+FFFD, and no
// line feed after the closing brace.
std::string encodeExtension(const Extension& extension);

// The bridge form: an object under the same keys.
nlohmann::json toJson(const Extension& extension);
nlohmann::json toJson(const std::vector<Extension>& extensions);

}  // namespace ketril
