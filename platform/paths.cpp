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

}  // namespace ketril::platform
