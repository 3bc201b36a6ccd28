// Times the real download task for bench/download: runs it as DownloadAndRunTool's task
// does, with the published checksum when one is named, and prints the seconds it took
// (from the start until the file is stored and checked) and the process's peak resident
// memory.
//
// Usage: download_driver URL FILE_NAME DOWNLOADS_FOLDER [CHECKSUM_FILE_URL]

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

#include "app/terminal_events.hpp"
#include "installer/download_task.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL FILE_NAME DOWNLOADS_FOLDER [CHECKSUM_FILE_URL]\n", argv[0]);
        return 2;
    }
    // The task's lines, kept only as far as the outcome needs them.
    std::mutex mutex;
    bool stored = false, verified = false;
    std::string failure;
    auto ctx = std::make_shared<ketril::WindowContext>(
        [&](std::string item) {
            nlohmann::json event = nlohmann::json::parse(item);
            if (event.at("n") != ketril::kTerminalLogEvent) return;
            std::string text = event.at("d").at(0).get<std::string>();
            std::lock_guard lock(mutex);
            if (text.starts_with(">> [SUCCESS] Download Finished: ")) stored = true;
            else if (text.starts_with(">> [VERIFIED] ")) verified = true;
            else if (text.starts_with(">> [ERROR] ") && text.find("not launched") == std::string::npos) failure = text;
        },
        nullptr);
    ketril::DownloadSettings settings{argv[3]};
    if (argc == 5) settings.checksum = {ketril::ChecksumFormat::Sha256File, argv[4]};
    auto start = std::chrono::steady_clock::now();
    ketril::runDownloadTask(ctx, argv[1], argv[2], settings);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stored || (argc == 5 && !verified) || !failure.empty()) {
        std::fprintf(stderr, "download failed: %s", failure.c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    std::fflush(stdout);
    return 0;
}
