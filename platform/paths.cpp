#include "platform/paths.hpp"

// The lexical rules that are the same on every system.

namespace ketril::platform {

std::string_view lastElement(std::string_view path) {
    size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string suffixOf(std::string_view path) {
    std::string_view element = lastElement(path);
    size_t dot = element.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(element.substr(dot));
}

std::string windowsNameProblem(std::string_view name) {
    if (name.empty()) return "an empty name";
    for (unsigned char c : name) {
        if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return "a name with a character Windows does not allow in names";
    }
    if (name.back() == '.' || name.back() == ' ') return "a name ending in a dot or a space";
    // The device names stand for the device whatever suffix follows, and Windows
    // ignores spaces before the suffix ("NUL .txt").
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    std::string key;
    for (char c : stem) key.push_back(upper(c));
    bool device = key == "CON" || key == "PRN" || key == "AUX" || key == "NUL";
    if (key.size() == 4 && (key.starts_with("COM") || key.starts_with("LPT")) && key[3] >= '1' && key[3] <= '9')
        device = true;
    if (device) return "a device name (" + std::string(stem) + ")";
    return {};
}

}  // namespace ketril::platform
