// The Windows pseudo-terminal (ConPTY, and the pipes taken where ConPTY is missing), the
// folder watcher on ReadDirectoryChangesW, private files and the capped whole-file read,
// against the real system (Wine's in CI).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <windows.h>

#include "platform/file_system.hpp"
#include "platform/folder_watcher.hpp"
#include "platform/host_system.hpp"
#include "platform/private_file.hpp"
#include "platform/pseudo_terminal.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id and a steady-clock count in the name keep parallel runs, and tests within one
// run, apart; removal at the end ignores its result.
class TempFolder {
public:
    TempFolder() {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() / ("ketril-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                              std::to_string(stamp));
        fs::create_directories(m_path);
    }
    ~TempFolder() { (void)platform::removeTree(text()); }
    std::string text() const { return m_path.string(); }
    // Gives the joined path as text, which is the form the platform calls take and the form the
    // watcher's reports are compared in.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Sets an environment variable for the test's life.
class EnvironmentOverride {
public:
    // Keeps only the pointer, so `name` must outlive the override (string literals here); the
    // destructor removes the variable instead of restoring an earlier value.
    EnvironmentOverride(const wchar_t* name, const wchar_t* value) : m_name(name) {
        ::SetEnvironmentVariableW(name, value);
    }
    ~EnvironmentOverride() { ::SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t* m_name;
};

// Everything a terminal prints, read on a thread of its own until it ends.
class TerminalOutput {
public:
    // The terminal is held by reference and must outlive this reader. The last read's bytes are
    // appended before the loop decides to stop, which it does on end, cancellation or error.
    explicit TerminalOutput(platform::PseudoTerminal& terminal) : m_terminal(terminal) {
        m_reader = std::thread([this] {
            char buffer[512];
            for (;;) {
                auto read = m_terminal.read(buffer, sizeof buffer);
                std::lock_guard lock(m_mutex);
                m_text.append(buffer, read.count);
                if (read.ended || read.cancelled || !read.error.empty()) {
                    m_ended = read.ended;
                    m_done = true;
                    m_changed.notify_all();
                    return;
                }
                m_changed.notify_all();
            }
        });
    }
    // Cancelling first makes a read blocked inside the terminal return, so the join does not wait
    // forever.
    ~TerminalOutput() {
        m_terminal.cancelReads();
        m_reader.join();
    }
    // Wakes on the end too, so a terminal that stopped does not keep the caller waiting until the
    // timeout; the text is checked again because an end without the needle is false.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_text.find(needle) != std::string::npos || m_done; }) &&
               m_text.find(needle) != std::string::npos;
    }
    // True only when reads stopped because the program's output ended, not on cancellation or an
    // error.
    bool waitForEnd(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_done; }) && m_ended;
    }
    std::string text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    platform::PseudoTerminal& m_terminal;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_done = false;
    bool m_ended = false;
    std::thread m_reader;
};

TEST(WindowsPseudoTerminal, RunsCmdOnAConsoleOrOnPipesAndReportsItsEnd) {
    // The same session runs twice, first on ConPTY and then on pipes; the override that forces
    // pipes lives until the end of that pass.
    for (bool pipes : {false, true}) {
        SCOPED_TRACE(pipes ? "pipes" : "ConPTY");
        // Wine's pseudo console does not hand its handles to the program it starts (the
        // program keeps empty or this process's own standard handles), so under Wine only
        // the pipes are tried.
        if (!pipes && platform::runsUnderWine()) continue;
        std::unique_ptr<EnvironmentOverride> noConsole;
        if (pipes) noConsole = std::make_unique<EnvironmentOverride>(L"KETRIL_NO_CONPTY", L"1");
        TempFolder temp;
        platform::PseudoTerminalOptions options;
        // /Q turns command echo off and /K keeps cmd.exe reading after it echoes the marker, so
        // seeing the marker means the shell is waiting for input.
        options.argv = {"cmd.exe", "/Q", "/K", "echo [KETRIL SHELL READY]"};
        options.workingFolder = temp.text();
        // The variable is given only to the terminal's program, and the echo below checks that it
        // arrived there.
        options.environment = {{"KETRIL_MARK", "mark-from-environment"}};
        auto terminal = platform::PseudoTerminal::start(options);
        ASSERT_TRUE(terminal) << terminal.error().message;
        TerminalOutput output(**terminal);
        ASSERT_TRUE(output.waitFor("[KETRIL SHELL READY]")) << output.text();

        // One line per write: Wine's cmd.exe drops lines that arrive in one read.
        ASSERT_TRUE((*terminal)->write("echo %KETRIL_MARK%\r\n"));
        EXPECT_TRUE(output.waitFor("mark-from-environment")) << output.text();
        ASSERT_TRUE((*terminal)->resize(100, 30));
        ASSERT_TRUE((*terminal)->write("exit 7\r\n"));
        // A nonzero exit makes wait report a failure with the message "exit status 7", while
        // exitStatus still gives the number.
        auto ended = (*terminal)->wait();
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().message, "exit status 7");
        EXPECT_EQ((*terminal)->exitStatus(), 7);
        EXPECT_TRUE(output.waitForEnd()) << "reads end once the program is gone: " << output.text();
    }
}

TEST(WindowsPseudoTerminal, CancelledReadsReturnAndAMissingProgramFails) {
    // Pipes under Wine, as above.
    std::unique_ptr<EnvironmentOverride> noConsole;
    if (platform::runsUnderWine()) noConsole = std::make_unique<EnvironmentOverride>(L"KETRIL_NO_CONPTY", L"1");
    platform::PseudoTerminalOptions options;
    options.argv = {"cmd.exe", "/Q", "/K", "echo ready"};
    auto terminal = platform::PseudoTerminal::start(options);
    ASSERT_TRUE(terminal) << terminal.error().message;
    {
        TerminalOutput output(**terminal);
        ASSERT_TRUE(output.waitFor("ready")) << output.text();
    }  // its destructor cancels the read it is blocked in, and joins
    // The cancellation from the reader's destructor stays in force: a later read returns at once,
    // marked cancelled.
    char buffer[16];
    EXPECT_TRUE((*terminal)->read(buffer, sizeof buffer).cancelled);
    (*terminal)->kill();
    // A killed program's wait reports a failure.
    EXPECT_FALSE((*terminal)->wait());

    // A program that cannot be found and an empty argument list both fail at start, not later.
    options.argv = {"no-such-program-ketril"};
    EXPECT_FALSE(platform::PseudoTerminal::start(options));
    options.argv.clear();
    EXPECT_FALSE(platform::PseudoTerminal::start(options));
}

TEST(WindowsFolderWatcher, ReportsChangedFoldersAndWrittenFilesButNotSkippedOnes) {
    TempFolder temp;
    fs::create_directories(temp / "lib");
    fs::create_directories(temp / ".dart_tool");
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> folders;
    std::set<std::string> files;
    platform::FolderWatcherOptions options;
    options.root = temp.text();
    // Lists only child folders other than .dart_tool, so the root and lib are the two folders
    // watched.
    options.subfolders = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : platform::listFolder(folder))
            if (entry.kind == platform::ListedEntry::Kind::folder && entry.name != ".dart_tool")
                found.push_back(folder + "\\" + entry.name);
        return found;
    };
    // Names this matches are left out of the reports.
    options.skipName = [](std::string_view name) { return name == ".dart_tool"; };
    options.onFoldersChanged = [&](std::vector<std::string> changedFolders) {
        std::lock_guard lock(mutex);
        folders.insert(changedFolders.begin(), changedFolders.end());
        changed.notify_all();
    };
    options.onFileChanged = [&](std::string file) {
        std::lock_guard lock(mutex);
        files.insert(std::move(file));
        changed.notify_all();
    };
    // Any problem the watcher reports fails the test.
    options.onProblem = [](std::string message) { ADD_FAILURE() << message; };
    options.coalesce = 50ms;
    auto watcher = platform::FolderWatcher::start(std::move(options));
    ASSERT_TRUE(watcher) << watcher.error().message;
    // Waiting until the watches exist keeps the writes below from happening before anything is
    // watching.
    ASSERT_TRUE((*watcher)->waitUntilWatching(10s));
    EXPECT_EQ((*watcher)->watchCount(), 2u) << "the root and lib";

    // The skipped file is written before lib's, and the checks after the waits find no report of
    // it or its folder.
    std::ofstream(temp / ".dart_tool\\cache") << "skipped";
    std::ofstream(temp / "lib\\main.dart") << "void main() {}";
    // The lock is held across the waits; wait_for releases it while waiting so the callbacks can
    // add their reports.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return folders.contains(temp / "lib"); }));
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return files.contains(temp / "lib\\main.dart"); }));
    EXPECT_FALSE(folders.contains(temp / ".dart_tool"));
    EXPECT_FALSE(files.contains(temp / ".dart_tool\\cache"));
}

TEST(WindowsFiles, PrivateFilesGoWhenDroppedAndReadsKeepTheirCap) {
    std::string path;
    {
        // The path is copied out inside the block so the file can be looked for after its handle
        // is gone at the closing brace.
        auto file = platform::PrivateFile::create("ketril-test", "echo private");
        ASSERT_TRUE(file) << file.error().message;
        path = (*file)->path();
        EXPECT_EQ(platform::readWholeFile(path, 100).value_or("?"), "echo private");
    }
    EXPECT_FALSE(platform::entryStatus(path)) << "removed when dropped";

    TempFolder temp;
    // The cap counts bytes and is inclusive: a 10-byte file reads with a cap of 10 and fails as
    // too large with 9.
    ASSERT_TRUE(platform::replaceFileContent(temp / "ten.txt", "0123456789"));
    EXPECT_EQ(platform::readWholeFile(temp / "ten.txt", 10).value_or("?"), "0123456789");
    auto tooLarge = platform::readWholeFile(temp / "ten.txt", 9);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().kind, ErrorKind::TooLarge);
    auto missing = platform::readWholeFile(temp / "none.txt", 10);
    ASSERT_FALSE(missing);
    // A missing file fails with a message that begins "open ".
    EXPECT_TRUE(missing.error().message.starts_with("open ")) << missing.error().message;
}

}  // namespace
}  // namespace ketril
