#pragma once

// The devices Flutter can run on, asked of the Flutter tool in the background (never in
// the shell), and running the project on one of them in the shell.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/result.hpp"

namespace ketril {

struct Device {
    std::string id;
    std::string name;
    std::string platform;  // the tool's "targetPlatform", e.g. "android-arm64"
    bool emulator = false;
};

nlohmann::json toJson(const std::vector<Device>& devices);

// The devices in the output of `flutter devices --machine`; fails with "flutter devices
// printed something that is not a device list" on anything else.
[[nodiscard]] Result<std::vector<Device>> parseDeviceList(std::string_view output);

// The devices `flutter devices --machine` lists, the tool found on the shell's search
// path (the process's when the shell reported none). A
// list is reused for 3 seconds. Fails with "flutter was not found on the search path",
// "flutter devices failed: REASON" or the parser's message.
[[nodiscard]] Result<std::vector<Device>> GetDevices(App& app);

// Runs `flutter run -d 'ID'` in the shell, in the project `path` (the active project
// when blank); the id is quoted for the shell's dialect.
void RunOnDevice(App& app, std::string_view path, std::string_view deviceId);

}  // namespace ketril
