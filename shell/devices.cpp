#include "shell/devices.hpp"

#include <chrono>

#include "platform/process.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

namespace {

constexpr auto kCacheLife = std::chrono::seconds(3);
constexpr std::string_view kNotAList = "flutter devices printed something that is not a device list";

}  // namespace

nlohmann::json toJson(const std::vector<Device>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& device : devices)
        list.push_back({{"id", device.id}, {"name", device.name}, {"platform", device.platform}, {"emulator", device.emulator}});
    return list;
}

Result<std::vector<Device>> parseDeviceList(std::string_view output) {
    // The tool may print a notice (a first-run welcome, an upgrade hint) before the
    // list; the list is the text from the first line that opens with "[".
    std::size_t start = 0;
    while (start < output.size() && output[start] != '[') {
        std::size_t next = output.find('\n', start);
        if (next == std::string_view::npos) return fail(std::string(kNotAList));
        start = next + 1;
    }
    nlohmann::json parsed = nlohmann::json::parse(output.substr(start), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return fail(std::string(kNotAList));
    std::vector<Device> devices;
    for (const auto& entry : parsed) {
        if (!entry.is_object()) return fail(std::string(kNotAList));
        auto text = [&](const char* key) -> const std::string* {
            auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
        };
        const std::string* id = text("id");
        const std::string* name = text("name");
        const std::string* platform = text("targetPlatform");
        auto emulator = entry.find("emulator");
        if (!id || !name || !platform || emulator == entry.end() || !emulator->is_boolean())
            return fail(std::string(kNotAList));
        devices.push_back(Device{*id, *name, *platform, emulator->get<bool>()});
    }
    return devices;
}

Result<std::vector<Device>> GetDevices(App& app) {
    auto now = std::chrono::steady_clock::now();
    if (auto cached = app.deviceList(); cached && now - cached->at < kCacheLife) return parseDeviceList(cached->text);

    // The search path the shell reported, where the user's start-up files put flutter;
    // the process's own when the shell has reported none.
    std::string flutter;
    if (std::string searchPath = app.shell().searchPath(); !searchPath.empty())
        flutter = platform::findOnSearchPath("flutter", searchPath);
    if (flutter.empty()) flutter = platform::findOnSearchPath("flutter");
    if (flutter.empty()) return fail("flutter was not found on the search path");
    auto output = platform::runAndCapture({flutter, "devices", "--machine"});
    if (!output) return fail("flutter devices failed: " + output.error().message);
    auto devices = parseDeviceList(*output);
    if (devices) app.setDeviceList(CachedText{std::chrono::steady_clock::now(), std::move(*output)});
    return devices;
}

void RunOnDevice(App& app, std::string_view path, std::string_view deviceId) {
    // The id comes from the page, so it is quoted like any other value; device ids are
    // case-sensitive, so it is passed as given.
    std::string command = "flutter run -d " + platform::hostShellDialect().quote(deviceId);
    std::string folder = activeProjectPath(app, path);
    if (folder.empty())
        app.shell().run(command);
    else
        app.shell().run(command, folder);
}

}  // namespace ketril
