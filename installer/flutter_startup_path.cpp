#include "installer/flutter_startup_path.hpp"

#include <filesystem>

#include "platform/host_system.hpp"
#include "platform/startup_path.hpp"

namespace ketril {

namespace {

// The folder comes from the page and is written into a file the login shell runs (or the
// user's Path): only the bin folder of a Flutter SDK on this machine is taken.
Result<void> checkFlutterBin(const std::string& binFolder) {
    std::filesystem::path bin(binFolder);
    if (binFolder.empty() || !bin.is_absolute() || binFolder.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return fail("not the bin folder of a Flutter SDK: " + binFolder, ErrorKind::Refused);
    const char* tool = platform::hostOperatingSystem() == platform::OperatingSystem::Windows ? "flutter.bat" : "flutter";
    std::error_code error;
    if (!std::filesystem::is_regular_file(bin / tool, error))
        return fail("not the bin folder of a Flutter SDK: " + binFolder, ErrorKind::Refused);
    return {};
}

}  // namespace

Result<std::string> AddFlutterToStartup(const std::string& binFolder) {
    if (auto checked = checkFlutterBin(binFolder); !checked) return std::unexpected(checked.error());
    auto where = platform::addToUserSearchPath(binFolder);
    if (!where) return std::unexpected(where.error());
    return "flutter is on the search path of new sessions through " + *where + ".";
}

Result<std::string> RemoveFlutterFromStartup(const std::string& binFolder) {
    auto where = platform::removeFromUserSearchPath(binFolder);
    if (!where) return std::unexpected(where.error());
    return "flutter is no longer put on the search path through " + *where + ".";
}

}  // namespace ketril
