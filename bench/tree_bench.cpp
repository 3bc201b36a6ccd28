// Times RefreshFolder, and RefreshFolderToDepth as the page asks for it, through the real
// bridge: a call message goes into the dispatcher, the operation runs on its own task,
// and the reply is drained from the outbound queue in the batches that the window would
// hand to the page. Also prints the share of the walk alone. With a FILE, also times
// ReadFile of it through the bridge, the back end's share of opening a file in a tab.
// Usage: tree_bench FOLDER [RUNS] [FILE]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "workspace/project_tree.hpp"

using namespace ketril;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t countNodes(const FileNode& node) {
    size_t count = 1;
    for (const auto& child : node.children) count += countNodes(child);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [RUNS] [FILE]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string file = argc > 3 ? argv[3] : "";

    App app;
    OutboundQueue queue;
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    queue.setWaker([&] {
        std::lock_guard lock(mutex);
        pending = true;
        woken.notify_one();
    });
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher(app, catalogue, queue);

    int nextId = 0;
    // Sends one call and drains the queue until its reply is out; the time and bytes.
    auto roundTrip = [&](const std::string& op, const std::vector<std::string>& arguments, size_t& bytes) {
        std::string message = nlohmann::json{{"id", ++nextId}, {"op", op}, {"args", arguments}}.dump();
        auto start = Clock::now();
        dispatcher.receive(message);
        bytes = 0;
        bool replied = false;
        while (!replied) {
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [&] { return pending; });
                pending = false;
            }
            // The window drains batches of about 1 MB until nothing is left.
            for (std::string batch = queue.drain(1u << 20); !batch.empty(); batch = queue.drain(1u << 20)) {
                bytes += batch.size();
                if (batch.find("\"k\":\"r\"") != std::string::npos) replied = true;
            }
        }
        return millisecondsSince(start);
    };

    double bestWalk = 1e300, bestCall = 1e300, bestRead = 1e300, bestShallow = 1e300;
    size_t nodes = 0, replyBytes = 0, readBytes = 0, shallowBytes = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        auto tree = readDir(folder);
        bestWalk = std::min(bestWalk, millisecondsSince(start));
        nodes = tree ? countNodes(*tree) : 0;
        bestCall = std::min(bestCall, roundTrip("RefreshFolder", {folder}, replyBytes));
        bestShallow = std::min(bestShallow, roundTrip("RefreshFolderToDepth", {folder, "2"}, shallowBytes));
        if (!file.empty()) bestRead = std::min(bestRead, roundTrip("ReadFile", {file}, readBytes));
    }
    std::printf("nodes listed: %zu, reply: %.1f MB\n", nodes, replyBytes / 1048576.0);
    std::printf("walk alone (readDir):           %8.1f ms\n", bestWalk);
    std::printf("RefreshFolder through bridge:   %8.1f ms\n", bestCall);
    std::printf("RefreshFolderToDepth 2, bridge: %8.1f ms  (%.1f KB reply)\n", bestShallow, shallowBytes / 1024.0);
    if (!file.empty())
        std::printf("ReadFile through bridge:        %8.1f ms  (%.1f MB reply)\n", bestRead, readBytes / 1048576.0);

    // The tree following the disk: from a file created in a folder of the project to the
    // "tree_changed" event naming that folder, drained from the queue (the watcher
    // coalesces changes for 200 ms by design, so that is the floor).
    app.setCtx(std::make_shared<WindowContext>([&](std::string item) { queue.push(std::move(item)); }, nullptr));
    auto watchStart = Clock::now();
    app.watchProject(folder);
    if (!app.waitUntilWatching(std::chrono::seconds(60))) {
        std::printf("watching the tree did not start\n");
        return 1;
    }
    std::printf("watching the tree set up in:    %8.1f ms\n", millisecondsSince(watchStart));
    while (!queue.drain(1u << 20).empty()) {}
    double bestNotice = 1e300;
    for (int run = 0; run < runs; ++run) {
        std::string created = folder + "/lib_5/part_5/unit_5/new_" + std::to_string(run) + ".dart";
        auto start = Clock::now();
        std::FILE* file = std::fopen(created.c_str(), "w");
        if (file) std::fclose(file);
        bool seen = false;
        while (!seen) {
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [&] { return pending; });
                pending = false;
            }
            for (std::string batch = queue.drain(1u << 20); !batch.empty(); batch = queue.drain(1u << 20))
                if (batch.find("tree_changed") != std::string::npos) seen = true;
        }
        bestNotice = std::min(bestNotice, millisecondsSince(start));
        std::remove(created.c_str());
        // Let the removal's own event pass before the next run.
        auto settle = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < settle) {
            std::unique_lock lock(mutex);
            woken.wait_until(lock, settle, [&] { return pending; });
            pending = false;
            lock.unlock();
            while (!queue.drain(1u << 20).empty()) {}
        }
    }
    std::printf("file created to tree_changed:   %8.1f ms\n", bestNotice);
    return 0;
}
