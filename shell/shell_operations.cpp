// The bridge operations of the command shell and the toolchain.

#include "app/bridge.hpp"
#include "shell/command_shell.hpp"
#include "shell/project_creation.hpp"
#include "shell/release_build.hpp"
#include "shell/toolchain.hpp"

namespace ketril {

namespace {

using PathCommand = void (*)(App&, std::string_view);

// Wraps a command that takes only a path as an operation declared with one argument; the first
// argument is passed on as that path.
Operation pathOperation(std::string name, PathCommand command) {
    return {std::move(name), 1, noResult([command](App& app, const Arguments& args) { command(app, args[0]); })};
}

}  // namespace

// Registers each shell and toolchain operation under the name the page calls it by, together with
// the number of arguments it reads. Every operation except GetFlutterVersion sends back no result.
void addShellOperations(Catalogue& catalogue) {
    catalogue.add({"ExecuteCommand", 1, noResult([](App& app, const Arguments& a) { ExecuteCommand(app, a[0]); })});
    catalogue.add({"CdIntoFolder", 1, noResult([](App& app, const Arguments& a) { CdIntoFolder(app, a[0]); })});
    // The arguments are the project path first and then the command line, as RunFlutterCommand
    // takes them.
    catalogue.add({"RunFlutterCommand", 2,
                   noResult([](App& app, const Arguments& a) { RunFlutterCommand(app, a[0], a[1]); })});
    catalogue.add({"FlutterDoctor", 0, noResult([](App& app, const Arguments&) { FlutterDoctor(app); })});
    catalogue.add({"ListDevices", 0, noResult([](App& app, const Arguments&) { ListDevices(app); })});
    // Each of these runs a fixed command in the folder that the single argument resolves to.
    catalogue.add(pathOperation("PubGet", PubGet));
    catalogue.add(pathOperation("PubUpgrade", PubUpgrade));
    catalogue.add(pathOperation("PubOutdated", PubOutdated));
    catalogue.add(pathOperation("AnalyzeProject", AnalyzeProject));
    catalogue.add(pathOperation("TestProject", TestProject));
    catalogue.add(pathOperation("FormatProject", FormatProject));
    catalogue.add(pathOperation("CleanProject", CleanProject));
    catalogue.add(pathOperation("RepairPubCache", RepairPubCache));
    catalogue.add(pathOperation("RunBuildRunner", RunBuildRunner));
    catalogue.add(pathOperation("OpenDevTools", OpenDevTools));
    // The arguments are the project path and then the device id.
    catalogue.add({"RunDebug", 2, noResult([](App& app, const Arguments& a) { RunDebug(app, a[0], a[1]); })});
    // This is the one operation whose reply carries a value: the version text.
    catalogue.add({"GetFlutterVersion", 0, [](App&, const Arguments&) -> Result<Reply> { return Reply{GetFlutterVersion()}; }});
    // The arguments are the project path and then the target name, which BuildPlatform lower-cases
    // itself.
    catalogue.add({"BuildPlatform", 2, noResult([](App& app, const Arguments& a) { BuildPlatform(app, a[0], a[1]); })});
    // The single argument is the name the user typed, before projectNameFrom turns it into a
    // project name.
    catalogue.add({"CreateProject", 1, noResult([](App& app, const Arguments& a) { CreateProject(app, a[0]); })});
}

}  // namespace ketril
