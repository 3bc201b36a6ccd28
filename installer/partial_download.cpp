/*
 * Names the two files an unfinished download leaves beside its target, and reads and writes the
 * JSON record of where its bytes came from. The record is one object of three texts; each write
 * replaces the whole file, and a read accepts missing keys.
 */
#include "installer/partial_download.hpp"

#include <nlohmann/json.hpp>

#include "platform/file_system.hpp"

namespace ketril {

namespace {

constexpr std::size_t kMostRecordBytes = 64 * 1024;

}  // namespace

std::filesystem::path partPath(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    path += ".part";
    return path;
}

std::filesystem::path recordPath(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    path += ".part.validator";
    return path;
}

std::string ifRangeValue(const PartialRecord& record) {
    // A weak ETag (one starting "W/") falls through to the Last-Modified date, which is empty when
    // the server sent none, so the result can be empty text.
    if (!record.etag.empty() && !record.etag.starts_with("W/")) return record.etag;
    return record.lastModified;
}

Result<PartialRecord> readPartialRecord(const std::filesystem::path& target) {
    auto text = platform::readWholeFile(recordPath(target).string(), kMostRecordBytes);
    if (!text) return std::unexpected(text.error());
    nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return fail("not a record of a partial download");
    // A key that is missing or not a string reads as empty text, rather than failing the whole
    // record.
    auto text_of = [&](const char* key) {
        auto found = record.find(key);
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return PartialRecord{text_of("url"), text_of("etag"), text_of("lastModified")};
}

Result<void> writePartialRecord(const std::filesystem::path& target, const PartialRecord& record) {
    nlohmann::json json{{"url", record.url}, {"etag", record.etag}, {"lastModified", record.lastModified}};
    // The replace handler turns invalid UTF-8 in any field into replacement characters instead of
    // letting dump throw.
    return platform::replaceFileContent(recordPath(target).string(),
                                        json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void removePartialRecord(const std::filesystem::path& target) {
    std::error_code ignored;
    std::filesystem::remove(recordPath(target), ignored);
}

}  // namespace ketril
