#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ketril::platform {

// Shows `path` in the system's file manager without waiting for it.
[[nodiscard]] Result<void> openInFileManager(const std::string& path);

// Whether `address` is a web address the system's browser may be handed: http or https
// (in any letter case), with something after the scheme, and no spaces or control
// characters. Anything else (file:, javascript:, a program's own scheme, an option-like
// text) is never handed to the system's opener.
[[nodiscard]] inline bool isWebAddress(std::string_view address) {
    auto startsWith = [&](std::string_view scheme) {
        if (address.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Opens a web address (see isWebAddress) in the system's browser without waiting for it;
// refuses any other text.
[[nodiscard]] Result<void> openWebAddress(const std::string& address);

}  // namespace ketril::platform
