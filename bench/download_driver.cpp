// Times the real download operation for bench/download: starts DownloadAndRunTool as the
// bridge would, waits for its success line and prints the seconds it took and the
// process's peak resident memory. The Downloads folder is HOME/Downloads, so the bench
// points HOME at a folder of its own.
//
// Usage: download_driver URL FILE_NAME

#include <chrono>
#include <cstdio>
#include <future>
#include <sys/resource.h>

#include "app/app.hpp"
#include "app/terminal_events.hpp"
#include "installer/download_task.hpp"

namespace {

// Receives the serialised events the download task emits and settles on its outcome.
class Timing {
public:
    void receive(const std::string& item) {
        if (m_settled) return;
        nlohmann::json event = nlohmann::json::parse(item);
        if (event.at("n") != ketril::kTerminalLogEvent) return;
        std::string text = event.at("d").at(0).get<std::string>();
        if (text.starts_with(">> [SUCCESS] Download Finished: ") || text.starts_with(">> [ERROR] ")) {
            m_settled = true;
            m_outcome.set_value(text);
        }
    }
    std::future<std::string> outcome() { return m_outcome.get_future(); }

private:
    // Only the download task emits, from its one thread.
    bool m_settled = false;
    std::promise<std::string> m_outcome;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL FILE_NAME\n", argv[0]);
        return 2;
    }
    Timing timing;
    auto outcome = timing.outcome();
    ketril::App app;
    app.setCtx(std::make_shared<ketril::WindowContext>([&](std::string item) { timing.receive(item); }, nullptr));
    auto start = std::chrono::steady_clock::now();
    ketril::DownloadAndRunTool(app, argv[1], argv[2]);
    std::string line = outcome.get();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!line.starts_with(">> [SUCCESS]")) {
        std::fprintf(stderr, "download failed: %s", line.c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    std::fflush(stdout);
    return 0;
}
