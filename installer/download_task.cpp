#include "installer/download_task.hpp"

#include <curl/curl.h>
#include <charconv>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/terminal_events.hpp"
#include "installer/archive_extraction.hpp"
#include "installer/background_hash.hpp"
#include "installer/download_registry.hpp"
#include "installer/partial_download.hpp"
#include "installer/tool_catalogue.hpp"
#include "installer/write_counter.hpp"
#include "platform/file_claim.hpp"
#include "platform/file_manager.hpp"
#include "platform/installer_launch.hpp"
#include "platform/shell_dialect.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

namespace {

namespace fs = std::filesystem;

constexpr long kChunkSize = 32768;
constexpr long kMaxRedirects = 10;

void initialiseCurlOnce() {
    // libcurl's global set-up is not safe to race with other threads, so it runs once,
    // before the first transfer.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Why a transfer was stopped from inside one of its callbacks.
enum class Stop { None, ErrorStatus, FileCreation, WriteFailed, NoSpace, RangeRefused, Cancelled };

// Why a resumable part was fetched afresh instead.
enum class Restart { None, ValidatorChanged, NotResumable };

std::string mebibytes(std::uint64_t bytes) {
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1048576.0,
                                 std::chars_format::fixed, 1);
    return std::string(text, written.ptr) + " MiB";
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A header's value without its name, surrounding blanks and line end.
std::string headerValue(std::string_view line, size_t nameLength) {
    line.remove_prefix(nameLength);
    size_t start = line.find_first_not_of(" \t");
    size_t end = line.find_last_not_of(" \t\r\n");
    if (start == std::string_view::npos || end < start) return {};
    return std::string(line.substr(start, end - start + 1));
}

// One transfer: the part file, its counter and hash, and what the callbacks found.
struct Transfer {
    CURL* curl = nullptr;
    fs::path target;
    fs::path folder;
    std::string url;
    WriteCounter counter;
    std::unique_ptr<BackgroundHash> hash;
    bool verifying = false;  // a published checksum is there to compare the hash with
    platform::FileHandle file;    // the part file, claimed for the whole task
    std::uint64_t resumeFrom = 0;  // the bytes of the part file asked not to be sent again
    const std::atomic<bool>* cancel = nullptr;
    bool fileReady = false;     // the final response has begun and the part file is set
    bool resumed = false;       // the final response continues the part file
    bool locationSeen = false;  // the response being read names a redirect target
    std::string etag;           // the validators of the response being read
    std::string lastModified;
    std::optional<std::uint64_t> rangeStart;  // where its Content-Range starts, if it has one
    std::uint64_t needed = 0;    // the bytes the final response announces
    std::uint64_t available = 0;
    Restart restart = Restart::None;
    Stop stop = Stop::None;

    // Hashes the bytes already in the part file, which the response continues.
    bool hashExistingPart() {
        if (!hash) return true;
        std::ifstream part(partPath(target), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        std::uint64_t left = resumeFrom;
        while (left > 0 && part) {
            part.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
            auto got = static_cast<std::uint64_t>(part.gcount());
            if (got == 0) break;
            hash->update(std::string_view(buffer.data(), got));
            left -= got;
        }
        return left == 0;
    }

    // Sets up the part file for the final response: continued when the response resumes
    // it, emptied otherwise. Refuses a body larger than the folder's free space.
    bool beginBody(long status) {
        curl_off_t announced = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        resumed = resumeFrom > 0 && status == 206 && rangeStart == resumeFrom;
        if (status == 206 && !resumed) {
            // A range not asked for, or not where the part ends: fetch the whole file.
            stop = Stop::RangeRefused;
            return false;
        }
        if (announced > 0) {
            needed = static_cast<std::uint64_t>(announced);
            std::error_code error;
            fs::space_info space = fs::space(folder, error);
            if (!error && space.available < needed) {
                available = space.available;
                stop = Stop::NoSpace;
                return false;
            }
        }
        const std::string& name = counter.fileName;
        if (resumed)
            emitTerminalLine(counter.ctx, ">> [RESUMED] " + name + " continues after the " + mebibytes(resumeFrom) +
                                              " fetched before.");
        else if (resumeFrom > 0 || restart == Restart::ValidatorChanged)
            emitTerminalLine(counter.ctx, ">> [INFO] " + name +
                                              " starts over: the server's copy has changed since the partial download.");
        else if (restart == Restart::NotResumable)
            emitTerminalLine(counter.ctx, ">> [INFO] " + name + " starts over: the partial download cannot be resumed.");
        if (resumed) {
            if (!hashExistingPart() || !platform::continueClaimedFileAt(file, resumeFrom)) {
                stop = Stop::FileCreation;
                return false;
            }
            counter.Downloaded = resumeFrom;
        } else {
            if (!platform::emptyClaimedFile(file)) {
                stop = Stop::FileCreation;
                return false;
            }
            counter.Downloaded = 0;
        }
        counter.Total = announced > 0 ? counter.Downloaded + static_cast<std::uint64_t>(announced) : 0;
        // The validator goes beside the part, so that a later start can resume it; a
        // response without one cannot be resumed safely.
        PartialRecord record{url, etag, lastModified};
        if (ifRangeValue(record).empty() || !writePartialRecord(target, record)) removePartialRecord(target);
        fileReady = true;
        return true;
    }
};

// Sees every header line of every response, redirects included. At the end of a
// response's headers it decides whether that response is the one whose body becomes the
// file: not an interim (1xx) answer, not a redirect that will be followed.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    std::string_view line(data, length);
    if (startsWithNoCase(line, "http/")) {
        transfer.locationSeen = false;
        transfer.etag.clear();
        transfer.lastModified.clear();
        transfer.rangeStart.reset();
    } else if (startsWithNoCase(line, "location:")) {
        transfer.locationSeen = true;
    } else if (startsWithNoCase(line, "etag:")) {
        transfer.etag = headerValue(line, 5);
    } else if (startsWithNoCase(line, "last-modified:")) {
        transfer.lastModified = headerValue(line, 14);
    } else if (startsWithNoCase(line, "content-range:")) {
        // "bytes FIRST-LAST/SIZE"
        std::string value = headerValue(line, 14);
        if (startsWithNoCase(value, "bytes ")) {
            std::uint64_t first = 0;
            auto parsed = std::from_chars(value.data() + 6, value.data() + value.size(), first);
            if (parsed.ec == std::errc() && parsed.ptr < value.data() + value.size() && *parsed.ptr == '-')
                transfer.rangeStart = first;
        }
    } else if ((line == "\r\n" || line == "\n") && !transfer.fileReady) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status / 100 == 1 || (status / 100 == 3 && transfer.locationSeen)) return length;
        if (status == 416 && transfer.resumeFrom > 0) {
            transfer.stop = Stop::RangeRefused;
            return 0;
        }
        // An error page is not the tool: the transfer ends before any file is touched.
        if (status >= 400) {
            transfer.stop = Stop::ErrorStatus;
            return 0;
        }
        if (!transfer.beginBody(status)) return 0;
    }
    return length;
}

// Receives each chunk of the final body (at most the buffer size): it passes through the
// counter and to the hash (which works on a thread of its own), then goes straight to the
// file, so memory does not grow with the download and the file is never read back to be
// verified.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (length == 0) return 0;
    if (!transfer.fileReady) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        if (!transfer.beginBody(status)) return 0;
    }
    std::string_view chunk(data, length);
    transfer.counter.Write(chunk);
    if (transfer.hash) transfer.hash->update(chunk);
    if (!platform::writeAll(transfer.file.fd(), chunk)) {
        transfer.stop = Stop::WriteFailed;
        return 0;
    }
    return length;
}

// Called as the transfer moves (and now and then while it waits): a set cancel flag ends it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancel && transfer.cancel->load(std::memory_order_relaxed)) {
        transfer.stop = Stop::Cancelled;
        return 1;
    }
    return 0;
}

void reportBusy(const std::shared_ptr<WindowContext>& ctx, const std::string& fileName) {
    emitTerminalLine(ctx, ">> [ERROR] " + fileName + " is already being downloaded; wait until that download has ended.");
}

// The Flutter SDK's archives hold one "flutter" folder with the tool in its bin folder.
std::optional<fs::path> flutterBinIn(const fs::path& folder) {
    fs::path bin = folder / "flutter" / "bin";
    std::error_code error;
    const char* tool = platform::hostOperatingSystem() == platform::OperatingSystem::Windows ? "flutter.bat" : "flutter";
    if (fs::is_regular_file(bin / tool, error)) return bin;
    return std::nullopt;
}

// Unpacks an archive beside itself and shows the folder. Returns the folder when it worked.
std::optional<fs::path> unpack(const std::shared_ptr<WindowContext>& ctx, const fs::path& target,
                               const fs::path& downloads, const ArchiveName& archive) {
    emitTerminalLine(ctx, ">> [EXTRACTING] Unzipping, please wait...");
    fs::path folder = downloads / archive.stem;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (auto extracted = extractArchive(target, folder, archive.kind); !extracted) {
        emitTerminalLine(ctx, ">> [ERROR] Extraction failed!");
        // The reason goes on a line of its own, so the spelled-out outcome stays as it is.
        emitTerminalLine(ctx, extracted.error().message);
        return std::nullopt;
    }
    emitTerminalLine(ctx, ">> [FINISHED] Extracted to folder.");
    // A file manager that cannot be started changes nothing about the extraction.
    (void)platform::openInFileManager(folder.string());
    return folder;
}

// Launches a downloaded installer, but only when the system vouches for its publisher.
void launch(const std::shared_ptr<WindowContext>& ctx, const fs::path& target, const std::string& fileName) {
    if (auto verified = platform::verifyInstallerSignature(target.string()); !verified) {
        emitTerminalLine(ctx, ">> [ERROR] " + fileName + " was kept in the Downloads folder and not launched: " +
                                  verified.error().message + ".");
        return;
    }
    emitTerminalLine(ctx, ">> [LAUNCHING] Installer Page opened. Please finish the setup...");
    if (!platform::runInstallerAndWait(target.string())) {
        emitTerminalLine(ctx, ">> [INFO] Installer closed.");
        return;
    }
    emitTerminalLine(ctx, ">> [DONE] Installation for " + fileName + " is completed!");
}

// Sends "download_ended" however the task ends.
class EndedEvent {
public:
    EndedEvent(const std::shared_ptr<WindowContext>& ctx, const std::string& fileName) : m_ctx(ctx), m_fileName(fileName) {
        if (m_ctx) m_ctx->emitEvent(kDownloadProgressEvent, nlohmann::json::array({m_fileName, ""}));
    }
    ~EndedEvent() {
        if (m_ctx) m_ctx->emitEvent(kDownloadEndedEvent, nlohmann::json::array({m_fileName}));
    }
    EndedEvent(const EndedEvent&) = delete;
    EndedEvent& operator=(const EndedEvent&) = delete;

private:
    const std::shared_ptr<WindowContext>& m_ctx;
    const std::string& m_fileName;
};

// Performs one request for the part file: the rest of it when `resumeFrom` > 0 and the
// record's validator lets it be resumed, else all of it.
CURLcode perform(Transfer& transfer, const DownloadSettings& settings, const std::string& ifRange) {
    transfer.fileReady = false;
    transfer.resumed = false;
    transfer.counter.Downloaded = 0;
    transfer.stop = Stop::None;
    // The hash starts afresh with the body; without a published checksum there is
    // nothing to compare it with, and none is computed.
    transfer.hash = transfer.verifying ? std::make_unique<BackgroundHash>() : nullptr;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return CURLE_FAILED_INIT;
    transfer.curl = curl.get();
    curl_easy_setopt(curl.get(), CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
    // Only web addresses are fetched, however the address or a redirect is written.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kChunkSize);
    curl_easy_setopt(curl.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // There is no overall time limit, only a bound on a transfer that has stopped moving.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallLimit.count()));
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
    struct curl_slist* headers = nullptr;
    std::string range;
    if (transfer.resumeFrom > 0) {
        range = std::to_string(transfer.resumeFrom) + "-";
        curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
        headers = curl_slist_append(headers, ("If-Range: " + ifRange).c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    }
    CURLcode outcome = curl_easy_perform(curl.get());
    curl.reset();
    curl_slist_free_all(headers);
    transfer.curl = nullptr;
    return outcome;
}

// The part file's size, 0 when it has none.
std::uint64_t partSize(const fs::path& target) {
    std::error_code error;
    auto size = fs::file_size(partPath(target), error);
    return error ? 0 : size;
}

}  // namespace

fs::path defaultDownloadsFolder() {
    return fs::path(platform::downloadsDirectory());
}

bool isPlainFileName(std::string_view fileName) {
    if (fileName.empty() || fileName == "." || fileName == "..") return false;
    if (fileName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    fs::path path(fileName);
    return !path.is_absolute() && !path.has_root_name();
}

DownloadOutcome runDownloadTask(const std::shared_ptr<WindowContext>& ctx, const std::string& url,
                                const std::string& fileName, const DownloadSettings& settings) {
    if (ctx) ctx->emitEvent(kTerminalClearEvent, nlohmann::json::array({true}));
    EndedEvent ended(ctx, fileName);
    emitTerminalLine(ctx, ">> [START] Downloading " + fileName);
    // The name comes from the page and becomes part of a path: it must not reach outside
    // the Downloads folder or name the folder itself.
    if (!isPlainFileName(fileName)) {
        emitTerminalLine(ctx, ">> [ERROR] Refused file name \"" + fileName +
                                  "\": a download is stored under a plain file name inside the Downloads folder.");
        return {};
    }

    Transfer transfer;
    transfer.target = settings.downloadsFolder / fileName;
    transfer.folder = settings.downloadsFolder;
    transfer.url = url;
    transfer.cancel = settings.cancel.get();
    transfer.counter.ctx = ctx;
    transfer.counter.fileName = fileName;
    const fs::path& target = transfer.target;
    const fs::path part = partPath(target);

    // A file that another task is still unpacking or launching is refused before anything
    // is fetched; so is one still being downloaded, whose part file is claimed. Claiming
    // changes nothing in a file.
    if (auto existing = platform::claimFile(target.string(), platform::ClaimMode::ExistingOnly);
        !existing && existing.error().kind == ErrorKind::Busy) {
        reportBusy(ctx, fileName);
        return {};
    }
    std::error_code ignored;
    bool partExisted = fs::exists(part, ignored);
    auto claimed = platform::claimFile(part.string(), platform::ClaimMode::OpenOrCreate);
    if (!claimed) {
        if (claimed.error().kind == ErrorKind::Busy) reportBusy(ctx, fileName);
        else emitTerminalLine(ctx, ">> [ERROR] File creation failed!");
        return {};
    }
    transfer.file = std::move(*claimed);
    // A part file made here and never written to is not left behind.
    auto dropFreshPart = [&] {
        if (!partExisted && !transfer.fileReady && partSize(target) == 0) {
            transfer.file = platform::FileHandle();
            fs::remove(part, ignored);
        }
    };

    // The published checksum is fetched first: a download that could not be verified is
    // not worth its bytes.
    std::optional<std::string> expected;
    if (settings.checksum.format != ChecksumFormat::None) {
        auto published = fetchPublishedSha256(settings.checksum, url);
        if (!published) {
            emitTerminalLine(ctx, ">> [ERROR] The published checksum of " + fileName +
                                      " could not be read: " + published.error().message + ".");
            dropFreshPart();
            return {};
        }
        expected = *published;
        transfer.verifying = true;
    }

    // What an earlier, unfinished download left is resumed when its record names the same
    // address and a validator.
    std::string ifRange;
    if (std::uint64_t have = partSize(target); have > 0) {
        auto record = readPartialRecord(target);
        if (record && record->url == url && !ifRangeValue(*record).empty()) {
            transfer.resumeFrom = have;
            ifRange = ifRangeValue(*record);
        } else {
            transfer.restart = Restart::NotResumable;
        }
    }

    initialiseCurlOnce();
    CURLcode outcome = perform(transfer, settings, ifRange);
    if (transfer.resumeFrom > 0 && transfer.stop == Stop::RangeRefused) {
        // The server refused the range: the part is fetched again from its start.
        transfer.resumeFrom = 0;
        transfer.restart = Restart::ValidatorChanged;
        outcome = perform(transfer, settings, {});
    }
    // A response without a body (or one whose headers never settled as final) still
    // leaves its file, as an empty one.
    if (outcome == CURLE_OK && !transfer.fileReady && transfer.stop == Stop::None) {
        long status = 200;
        transfer.beginBody(status);
    }

    switch (transfer.stop) {
    case Stop::FileCreation:
        emitTerminalLine(ctx, ">> [ERROR] File creation failed!");
        return {};
    case Stop::ErrorStatus:
    case Stop::RangeRefused:
        dropFreshPart();
        emitTerminalLine(ctx, ">> [ERROR] Connection failed!");
        return {};
    case Stop::NoSpace:
        dropFreshPart();
        emitTerminalLine(ctx, ">> [ERROR] Not enough space for " + fileName + " in " + settings.downloadsFolder.string() +
                                  ": it needs " + mebibytes(transfer.needed) + ", and " + mebibytes(transfer.available) +
                                  " are free. Nothing was downloaded.");
        return {};
    case Stop::Cancelled:
        dropFreshPart();
        emitTerminalLine(ctx, transfer.fileReady ? ">> [CANCELLED] " + fileName + " stopped at " +
                                                       mebibytes(transfer.counter.Downloaded) +
                                                       "; what arrived is kept, and Download resumes it."
                                                 : ">> [CANCELLED] " + fileName + " stopped before any byte arrived.");
        return {};
    case Stop::WriteFailed:
    case Stop::None:
        break;
    }
    if (outcome != CURLE_OK || transfer.stop == Stop::WriteFailed) {
        // Once the body was under way, what arrived stays as a partial file.
        if (!transfer.fileReady) {
            dropFreshPart();
            emitTerminalLine(ctx, ">> [ERROR] Connection failed!");
            return {};
        }
        emitTerminalLine(ctx, ">> [ERROR] Download interrupted!");
        return {};
    }
    emitTerminalLine(ctx, ">> [SUCCESS] Download Finished: " + fileName);
    removePartialRecord(target);

    std::string actual = transfer.hash ? transfer.hash->finishHex() : std::string();
    if (expected && *expected != actual) {
        // The bytes are not the vendor's: they are kept under a name that says so, and
        // nothing unpacks or launches them.
        fs::path kept = target;
        kept += ".checksum-mismatch";
        transfer.file = platform::FileHandle();
        fs::rename(part, kept, ignored);
        emitTerminalLine(ctx, ">> [ERROR] " + fileName + ": checksum mismatch. The publisher's SHA-256 is " + *expected +
                                  ", the download's is " + actual + ". It was kept as " + kept.filename().string() +
                                  " and neither unpacked nor launched.");
        return {};
    }
    // The claim moves with the file to its own name: no other task replaces it while it
    // is unpacked or launched.
    std::error_code renamed;
    fs::rename(part, target, renamed);
    if (renamed) {
        emitTerminalLine(ctx, ">> [ERROR] " + fileName + " cannot be stored under its name: " + renamed.message());
        return {};
    }
    if (expected) emitTerminalLine(ctx, ">> [VERIFIED] " + fileName + " matches its publisher's SHA-256 " + actual + ".");
    else emitTerminalLine(ctx, ">> [WARNING] " + fileName + " was not verified: its publisher gives no checksum for it.");

    // From here on the claim lets readers in.
    if (auto kept = platform::keepClaimForReading(transfer.file, target.string()); !kept) {
        if (kept.error().kind == ErrorKind::Busy) reportBusy(ctx, fileName);
        else emitTerminalLine(ctx, ">> [ERROR] " + fileName + " cannot be opened: " + kept.error().message);
        return {};
    }
    DownloadOutcome result;
    if (ArchiveName archive = archiveName(fileName); archive.kind != ArchiveKind::None) {
        if (auto folder = unpack(ctx, target, settings.downloadsFolder, archive)) result.flutterBin = flutterBinIn(*folder);
    } else {
        launch(ctx, target, fileName);
    }
    return result;
}

void putFlutterOnShellPath(App& app, const fs::path& bin) {
    auto ctx = app.ctx();
    std::string line = platform::hostShellDialect().searchPathPrepend(bin.string());
    if (line.empty()) {
        emitTerminalLine(ctx, ">> [INFO] The Flutter SDK's folder " + bin.string() +
                                  " cannot be put on the shell's search path from here; " +
                                  platform::hostShellDialect().searchPathAdvice() + ".");
        return;
    }
    bool done = false;
    if (platform::hostShellDialect().usesBashIntegration()) {
        // bash reports each command's end, and its new search path before that.
        auto ran = app.shell().runLineToEnd(line, line);
        done = ran && *ran == 0;
    } else if (!app.shell().commandRunning()) {
        // cmd.exe reports no ends; its lines run in the order they are written.
        app.shell().runLine(line, line);
        done = true;
    }
    if (!done) {
        emitTerminalLine(ctx, ">> [INFO] The shell is busy, so flutter is not yet on its search path; " +
                                  platform::hostShellDialect().searchPathAdvice() + ".");
        return;
    }
    emitTerminalLine(ctx, ">> [PATH] flutter is on this session's search path: " + bin.string());
    if (ctx) ctx->emitEvent(kFlutterSdkReadyEvent, nlohmann::json::array({bin.string()}));
}

void DownloadAndRunTool(App& app, std::string_view url, std::string_view fileName) {
    auto registry = downloadRegistry(app);
    if (!registry) return;
    // The task keeps its own copy of the window context; `app` is only reached for the
    // shell, and the pool it runs on waits for it when the App ends.
    app.tasks().run([&app, registry, ctx = app.ctx(), url = std::string(url), fileName = std::string(fileName)] {
        auto flag = registry->begin(fileName);
        DownloadSettings settings{defaultDownloadsFolder()};
        settings.checksum = checksumSourceFor(GetToolsByVersion(), url);
        settings.cancel = flag;
        DownloadOutcome outcome = runDownloadTask(ctx, url, fileName, settings);
        registry->end(fileName, flag);
        // A flag set by the App as it ends means its shell is going too: nothing is sent.
        if (outcome.flutterBin && !flag->load()) putFlutterOnShellPath(app, *outcome.flutterBin);
    });
}

}  // namespace ketril
