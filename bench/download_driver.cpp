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

class TimingContext final : public ketril::WindowContext {
public:
    void emitEvent(std::string_view name, const nlohmann::json& data) override {
        if (name != ketril::kTerminalLogEvent || m_settled) return;
        std::string text = data.at(0).get<std::string>();
        if (text.starts_with(">> [SUCCESS] Download Finished: ") || text.starts_with(">> [ERROR] ")) {
            m_settled = true;
            m_outcome.set_value(text);
        }
    }
    std::string chooseFolder(const std::string&) override { return {}; }
    std::string chooseFile(const std::string&, const std::vector<ketril::FileFilter>&) override { return {}; }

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
    auto ctx = std::make_shared<TimingContext>();
    auto outcome = ctx->outcome();
    ketril::App app;
    app.setCtx(ctx);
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
    // The task still has its closing line to write; the process ends without waiting.
    std::_Exit(0);
}
