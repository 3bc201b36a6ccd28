#pragma once

// The fixed Flutter and Dart commands behind the toolchain buttons, and the version query.

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ketril {

// Sends `command` to the shell after a directory change to the resolved folder.
void RunFlutterCommand(App& app, std::string_view path, std::string_view command);

void FlutterDoctor(App& app);
void ListDevices(App& app);
void PubGet(App& app, std::string_view path);
void PubUpgrade(App& app, std::string_view path);
void PubOutdated(App& app, std::string_view path);
void AnalyzeProject(App& app, std::string_view path);
void TestProject(App& app, std::string_view path);
void FormatProject(App& app, std::string_view path);
void CleanProject(App& app, std::string_view path);
void RepairPubCache(App& app, std::string_view path);
void RunBuildRunner(App& app, std::string_view path);
void OpenDevTools(App& app, std::string_view path);

// Runs the app in `path` (taken as given, not resolved) on the device `device`.
void RunDebug(App& app, std::string_view path, std::string_view device);

// The Flutter tool's own version report, or "Flutter Unknown" when it cannot be run.
// `flutter` is looked up on the search path the user's shell reported, as typing it in
// the terminal finds it, else on this process's own.
std::string GetFlutterVersion(App& app);

}  // namespace ketril
