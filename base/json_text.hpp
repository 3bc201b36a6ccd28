#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ketril {

// Compact JSON text that never throws on bad bytes: text that is not valid UTF-8 is
// written with U+FFFD in place of the bad bytes.
inline std::string toJsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ketril
