// The bridge operations of the tool catalogue and download task.

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "installer/download_task.hpp"
#include "installer/tool_catalogue.hpp"

namespace ketril {

void addInstallerOperations(Catalogue& catalogue) {
    catalogue.add({"GetToolsByVersion", 0, [](App&, const Arguments&) -> Result<Reply> {
                       // Each row travels as an object of texts, in catalogue order.
                       return Reply{nlohmann::json(GetToolsByVersion())};
                   }});
    catalogue.add({"DownloadAndRunTool", 2,
                   noResult([](App& app, const Arguments& a) { DownloadAndRunTool(app, a[0], a[1]); })});
}

}  // namespace ketril
