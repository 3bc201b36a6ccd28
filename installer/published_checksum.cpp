/*
 * Fetches a vendor's published checksum text over HTTP or HTTPS with libcurl and pulls one SHA-256
 * out of it. fetchPublishedSha256 picks the parser by the source's format: the first word of a
 * checksum file, or the release-list entry that matches the download address. Both parsers return
 * the digest in lower case.
 */
#include "installer/published_checksum.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace ketril {

namespace {

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct Body {
    std::string text;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    size_t length = size * count;
    // Returning less than the offered length makes curl end the transfer with a write error; the
    // flag lets the caller report the size instead.
    if (body.text.size() + length > kMostChecksumBytes) {
        body.tooLarge = true;
        return 0;
    }
    body.text.append(data, length);
    return length;
}

Result<std::string> fetchText(const std::string& url) {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once per process, before the first handle is
    // made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return fail("no connection could be made");
    Body body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which libcurl requires when transfers run on
    // threads other than the main one.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // An HTTP status of 400 or more fails the transfer, so an error page is never parsed as a
    // checksum.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    // A transfer that stays below one byte per second for 60 seconds is abandoned as stalled.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode outcome = curl_easy_perform(curl.get());
    // Checked before the curl result, because an overflow also shows up as a write error.
    if (body.tooLarge) return fail("the answer is larger than a checksum list can be", ErrorKind::TooLarge);
    if (outcome != CURLE_OK) return fail(curl_easy_strerror(outcome));
    return std::move(body.text);
}

}  // namespace

Result<std::string> sha256FromChecksumFile(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return fail("the checksum file is empty");
    // The word ends at whitespace or '*', the marker some checksum files put before a file name
    // read in binary mode; for example, "<64 digits> *sdk.zip" yields just the 64 digits.
    size_t end = text.find_first_of(" \t\r\n*", start);
    std::string_view word = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!isSha256Hex(word)) return fail("the checksum file holds no SHA-256");
    return lowerCase(word);
}

Result<std::string> sha256FromReleaseList(std::string_view text, std::string_view downloadUrl) {
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_object()) return fail("the release list is not JSON");
    auto base = list.find("base_url");
    auto releases = list.find("releases");
    if (base == list.end() || !base->is_string() || releases == list.end() || !releases->is_array())
        return fail("the release list has no base address or no releases");
    std::string prefix = base->get<std::string>();
    // A base_url of ".../releases" becomes ".../releases/", so a download at
    // ".../releases/stable/sdk.zip" looks for the archive "stable/sdk.zip".
    if (!prefix.ends_with('/')) prefix += '/';
    if (!downloadUrl.starts_with(prefix)) return fail("the release list does not cover this address");
    std::string_view archive = downloadUrl.substr(prefix.size());
    for (const auto& release : *releases) {
        if (!release.is_object()) continue;
        auto name = release.find("archive");
        auto sum = release.find("sha256");
        if (name == release.end() || !name->is_string() || name->get_ref<const std::string&>() != archive) continue;
        // The first entry that names the archive decides: if it has no valid sum, this fails here
        // instead of searching further.
        if (sum == release.end() || !sum->is_string() || !isSha256Hex(sum->get_ref<const std::string&>()))
            return fail("the release list gives no SHA-256 for " + std::string(archive));
        return lowerCase(sum->get_ref<const std::string&>());
    }
    return fail("the release list does not name " + std::string(archive));
}

Result<std::string> fetchPublishedSha256(const ChecksumSource& source, std::string_view downloadUrl) {
    // Fails before any network access, and its NotFound kind sets it apart from a fetch that
    // failed.
    if (source.format == ChecksumFormat::None) return fail("the publisher gives no checksum", ErrorKind::NotFound);
    auto text = fetchText(source.url);
    if (!text) return std::unexpected(text.error());
    if (source.format == ChecksumFormat::Sha256File) return sha256FromChecksumFile(*text);
    return sha256FromReleaseList(*text, downloadUrl);
}

}  // namespace ketril
