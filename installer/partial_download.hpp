#pragma once

// What an unfinished download leaves for a later resume: the bytes so far in
// "<name>.part" and, beside them in "<name>.part.validator", the address they came from
// and the server's validator (ETag or Last-Modified) for them. A resume asks only for the
// rest, and only as long as the server's copy still carries that validator (If-Range).

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace ketril {

struct PartialRecord {
    std::string url;
    std::string etag;          // as the server sent it, quotes included; empty when none
    std::string lastModified;  // the server's Last-Modified date; empty when none
};

// The file the bytes are written to, and the record beside it.
std::filesystem::path partPath(const std::filesystem::path& target);
std::filesystem::path recordPath(const std::filesystem::path& target);

// The value for If-Range: a strong ETag, else the Last-Modified date, else empty text
// (a weak ETag may not be used to resume).
std::string ifRangeValue(const PartialRecord& record);

// Reads the record beside `target`; fails when there is none or it is not one of ours.
[[nodiscard]] Result<PartialRecord> readPartialRecord(const std::filesystem::path& target);

// Writes the record beside `target`, replacing any earlier one.
[[nodiscard]] Result<void> writePartialRecord(const std::filesystem::path& target, const PartialRecord& record);

// Removes the record beside `target`, if there is one.
void removePartialRecord(const std::filesystem::path& target);

}  // namespace ketril
