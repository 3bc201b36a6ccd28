#include "extensions/extension_runner.hpp"

#include "app/terminal_events.hpp"
#include "extensions/extension_catalogue.hpp"

namespace ketril {

namespace {

// Ids need not be unique, so every extension with the id is searched in catalogue order.
const ExtensionCommand* findCommand(const std::vector<Extension>& catalogue, std::string_view extensionId,
                                    std::string_view commandId) {
    for (const auto& extension : catalogue) {
        if (extension.ID != extensionId) continue;
        for (const auto& command : extension.Commands)
            if (command.ID == commandId) return &command;
    }
    return nullptr;
}

}  // namespace

Result<void> RunExtensionCommand(App& app, std::string_view extensionId, std::string_view commandId, std::string_view path) {
    const std::vector<Extension> catalogue = GetExtensions(app);
    const ExtensionCommand* command = findCommand(catalogue, extensionId, commandId);
    if (!command) return fail("extension command not found");

    if (command->Unsupported) {
        emitTerminalLine(app.ctx(), ">> [EXTENSION] " +
                                        (command->Note.empty() ? std::string("This command is not supported by Ketril Builder yet.")
                                                               : command->Note));
        return {};
    }
    if (command->Command.empty()) return fail("extension command is empty");

    std::string folder = activeProjectPath(app, path);
    if (!command->RequiresProject) {
        app.shell().run(command->Command);
        return {};
    }
    if (folder.empty()) return fail("open a Flutter project first");
    // The directory change and the command go out in one write, so that no line of
    // another operation can run between them.
    app.shell().run(command->Command, folder);
    return {};
}

}  // namespace ketril
