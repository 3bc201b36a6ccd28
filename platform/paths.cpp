/*
 * Applies the path rules that need no system-specific code: taking the last element and its
 * suffix, and judging whether a name is a Windows device name or otherwise cannot be created on
 * Windows. Both separators count on every system, so the results match across builds.
 */
#include "platform/paths.hpp"

// The lexical rules that are the same on every system.

namespace ketril::platform {

std::string_view lastElement(std::string_view path) {
    size_t separator = path.find_last_of("/\\");
    // A path ending in a separator gives an empty element: "a/b/" gives "".
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string suffixOf(std::string_view path) {
    std::string_view element = lastElement(path);
    size_t dot = element.rfind('.');
    // A leading dot counts too: ".bashrc" has the suffix ".bashrc", and "name." has ".".
    return dot == std::string_view::npos ? std::string() : std::string(element.substr(dot));
}

bool isWindowsDeviceName(std::string_view name) {
    // The device names stand for the device whatever suffix follows, and Windows
    // ignores spaces before the suffix ("NUL .txt").
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // After the trim, only a stem of three or four characters can be a device name: "NUL .txt"
    // leaves "NUL" and passes, while "COM10" leaves five and does not.
    if (stem.size() != 3 && stem.size() != 4) return false;
    std::string key;
    // Only ASCII letters are raised, so case is ignored for them alone.
    for (char c : stem) key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (key == "CON" || key == "PRN" || key == "AUX" || key == "NUL") return true;
    // COM and LPT need a digit from 1 to 9: "com1.log" is a device, "COM0" is not.
    return key.size() == 4 && (key.starts_with("COM") || key.starts_with("LPT")) && key[3] >= '1' && key[3] <= '9';
}

std::string windowsNameProblem(std::string_view name) {
    if (name.empty()) return "an empty name";
    for (unsigned char c : name) {
        if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return "a name with a character Windows does not allow in names";
    }
    // This runs after the character scan, so "a?." is reported for its "?" rather than its final
    // dot.
    if (name.back() == '.' || name.back() == ' ') return "a name ending in a dot or a space";
    // The message quotes the name up to its first dot, as written: "nul .txt" gives "a device name
    // (nul )".
    if (isWindowsDeviceName(name)) return "a device name (" + std::string(name.substr(0, name.find('.'))) + ")";
    return {};
}

}  // namespace ketril::platform
