/*
 * Hashes a whole buffer in one go by feeding it to a fresh Sha256 and finishing it.
 */
#include "platform/sha256.hpp"

namespace ketril::platform {

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

}  // namespace ketril::platform
