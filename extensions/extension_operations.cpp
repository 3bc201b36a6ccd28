// The bridge operations of the extension catalogue, import and command execution.

#include "app/bridge.hpp"
#include "extensions/extension_catalogue.hpp"
#include "extensions/extension_import.hpp"
#include "extensions/extension_runner.hpp"

namespace ketril {

void addExtensionOperations(Catalogue& catalogue) {
    catalogue.add({"GetExtensions", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       // Replies with the catalogue GetExtensions returns, converted to JSON.
                       return Reply{toJson(GetExtensions(app))};
                   }});
    catalogue.add({"InstallExtensionFromFile", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       auto installed = InstallExtensionFromFile(app);
                       // Failures pass through unchanged, so the caller sees the failing step's
                       // message.
                       if (!installed) return std::unexpected(installed.error());
                       // A cancelled dialog resolves the call with null.
                       if (!*installed) return Reply{nlohmann::json(nullptr)};
                       // The double dereference goes through the Result and then the optional
                       // holding the installed record.
                       return Reply{toJson(**installed)};
                   }});
    catalogue.add({"RunExtensionCommand", 3, [](App& app, const Arguments& a) -> Result<Reply> {
                       // The arguments are read in the order extension id, command id, project
                       // path.
                       auto ran = RunExtensionCommand(app, a[0], a[1], a[2]);
                       if (!ran) return std::unexpected(ran.error());
                       // An empty Reply signals success; the note of an unsupported command goes
                       // to the terminal, not into the reply.
                       return Reply{};
                   }});
}

}  // namespace ketril
