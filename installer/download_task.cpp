#include "installer/download_task.hpp"

#include <curl/curl.h>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/terminal_events.hpp"
#include "installer/archive_extraction.hpp"
#include "installer/write_counter.hpp"
#include "platform/file_claim.hpp"
#include "platform/file_manager.hpp"
#include "platform/installer_launch.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

namespace {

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
enum class Stop { None, ErrorStatus, FileBusy, FileCreation, WriteFailed };

// One transfer: the target file, its counter, and what the callbacks found.
struct Transfer {
    CURL* curl = nullptr;
    std::string targetPath;
    WriteCounter counter;
    platform::FileHandle file;  // holds the file's lock once claimed
    bool fileReady = false;     // the final response has begun and the file is created
    bool locationSeen = false;  // the response being read names a redirect target
    Stop stop = Stop::None;

    // Creates (or empties) the target file for the final response.
    bool createTarget() {
        if (file.valid()) {
            if (!platform::emptyClaimedFile(file)) {
                stop = Stop::FileCreation;
                return false;
            }
        } else {
            auto claim = platform::claimFile(targetPath, platform::ClaimMode::CreateOrReplace);
            if (!claim) {
                stop = claim.error().kind == ErrorKind::Busy ? Stop::FileBusy : Stop::FileCreation;
                return false;
            }
            file = std::move(*claim);
        }
        curl_off_t announced = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        counter.Total = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
        fileReady = true;
        return true;
    }
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Sees every header line of every response, redirects included. At the end of a
// response's headers it decides whether that response is the one whose body becomes the
// file: not an interim (1xx) answer, not a redirect that will be followed.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    std::string_view line(data, length);
    if (startsWithNoCase(line, "http/")) {
        transfer.locationSeen = false;
    } else if (startsWithNoCase(line, "location:")) {
        transfer.locationSeen = true;
    } else if ((line == "\r\n" || line == "\n") && !transfer.fileReady) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status / 100 == 1 || (status / 100 == 3 && transfer.locationSeen)) return length;
        // An error page is not the tool: the transfer ends before any file is touched.
        if (status >= 400) {
            transfer.stop = Stop::ErrorStatus;
            return 0;
        }
        if (!transfer.createTarget()) return 0;
    }
    return length;
}

// Receives each chunk of the final body (at most the buffer size): it passes through the
// counter, then goes straight to the file, so memory does not grow with the download.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    if (length == 0) return 0;
    if (!transfer.fileReady && !transfer.createTarget()) return 0;
    std::string_view chunk(data, length);
    transfer.counter.Write(chunk);
    if (!platform::writeAll(transfer.file.fd(), chunk)) {
        transfer.stop = Stop::WriteFailed;
        return 0;
    }
    return length;
}

void reportBusy(const std::shared_ptr<WindowContext>& ctx, const std::string& fileName) {
    emitTerminalLine(ctx, ">> [ERROR] " + fileName + " is already being downloaded; wait until that download has ended.");
}

// Unpacks an archive beside itself and shows the folder.
void unpack(const std::shared_ptr<WindowContext>& ctx, const std::filesystem::path& target,
            const std::filesystem::path& downloads, const ArchiveName& archive) {
    emitTerminalLine(ctx, ">> [EXTRACTING] Unzipping, please wait...");
    std::filesystem::path folder = downloads / archive.stem;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (auto extracted = extractArchive(target, folder, archive.kind); !extracted) {
        emitTerminalLine(ctx, ">> [ERROR] Extraction failed!");
        // The reason goes on a line of its own, so the spelled-out outcome stays as it is.
        emitTerminalLine(ctx, extracted.error().message);
        return;
    }
    emitTerminalLine(ctx, ">> [FINISHED] Extracted to folder.");
    // A file manager that cannot be started changes nothing about the extraction.
    (void)platform::openInFileManager(folder.string());
}

// Launches a downloaded installer, but only when the system vouches for its publisher.
void launch(const std::shared_ptr<WindowContext>& ctx, const std::filesystem::path& target, const std::string& fileName) {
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

}  // namespace

std::filesystem::path defaultDownloadsFolder() {
    return std::filesystem::path(platform::homeDirectory()) / "Downloads";
}

bool isPlainFileName(std::string_view fileName) {
    if (fileName.empty() || fileName == "." || fileName == "..") return false;
    if (fileName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    std::filesystem::path path(fileName);
    return !path.is_absolute() && !path.has_root_name();
}

void runDownloadTask(const std::shared_ptr<WindowContext>& ctx, const std::string& url, const std::string& fileName,
                     const DownloadSettings& settings) {
    if (ctx) ctx->emitEvent(kTerminalClearEvent, nlohmann::json::array({true}));
    emitTerminalLine(ctx, ">> [START] Downloading " + fileName);
    // The name comes from the page and becomes part of a path: it must not reach outside
    // the Downloads folder or name the folder itself.
    if (!isPlainFileName(fileName)) {
        emitTerminalLine(ctx, ">> [ERROR] Refused file name \"" + fileName +
                                  "\": a download is stored under a plain file name inside the Downloads folder.");
        return;
    }

    Transfer transfer;
    std::filesystem::path target = settings.downloadsFolder / fileName;
    transfer.targetPath = target.string();
    transfer.counter.ctx = ctx;
    transfer.counter.fileName = fileName;

    // A file that another task is still writing (or unpacking) is refused before anything
    // is fetched. Claiming an existing file changes nothing in it; a file that does not
    // exist yet is claimed when it is created, which settles a race between two tasks.
    auto existing = platform::claimFile(transfer.targetPath, platform::ClaimMode::ExistingOnly);
    if (!existing && existing.error().kind == ErrorKind::Busy) {
        reportBusy(ctx, fileName);
        return;
    }
    if (existing) transfer.file = std::move(*existing);

    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        emitTerminalLine(ctx, ">> [ERROR] Connection failed!");
        return;
    }
    transfer.curl = curl.get();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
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

    CURLcode outcome = curl_easy_perform(curl.get());
    // A response without a body (or one whose headers never settled as final) still
    // leaves its file, as an empty one.
    if (outcome == CURLE_OK && !transfer.fileReady && transfer.stop == Stop::None) transfer.createTarget();

    switch (transfer.stop) {
    case Stop::FileBusy:
        reportBusy(ctx, fileName);
        return;
    case Stop::FileCreation:
        emitTerminalLine(ctx, ">> [ERROR] File creation failed!");
        return;
    case Stop::ErrorStatus:
        emitTerminalLine(ctx, ">> [ERROR] Connection failed!");
        return;
    case Stop::WriteFailed:
    case Stop::None:
        break;
    }
    if (outcome != CURLE_OK || transfer.stop == Stop::WriteFailed) {
        // Once the file exists the body was under way: what arrived stays as a partial file.
        emitTerminalLine(ctx, transfer.fileReady ? ">> [ERROR] Download interrupted!" : ">> [ERROR] Connection failed!");
        return;
    }
    curl.reset();
    emitTerminalLine(ctx, ">> [SUCCESS] Download Finished: " + fileName);

    // The file's lock is held until the task ends, so no other task replaces the file
    // while it is unpacked or launched; from here on it lets readers in.
    if (auto kept = platform::keepClaimForReading(transfer.file, transfer.targetPath); !kept) {
        if (kept.error().kind == ErrorKind::Busy) reportBusy(ctx, fileName);
        else emitTerminalLine(ctx, ">> [ERROR] " + fileName + " cannot be opened: " + kept.error().message);
        return;
    }
    if (ArchiveName archive = archiveName(fileName); archive.kind != ArchiveKind::None) {
        unpack(ctx, target, settings.downloadsFolder, archive);
    } else {
        launch(ctx, target, fileName);
    }
}

void DownloadAndRunTool(App& app, std::string_view url, std::string_view fileName) {
    // The task keeps its own copy of the window context and never touches `app` again
    // but for the pool it runs on, which waits for it when the App ends.
    app.tasks().run([ctx = app.ctx(), url = std::string(url), fileName = std::string(fileName)] {
        runDownloadTask(ctx, url, fileName, DownloadSettings{defaultDownloadsFolder()});
    });
}

}  // namespace ketril
