#pragma once

// SHA-256 digests computed piece by piece, as bytes go by, so that a download is hashed
// while it is written instead of being read a second time. The system's own crypto does
// the work (libcrypto on Linux, CNG on Windows), which uses the processor's SHA
// instructions where it has them.

#include <memory>
#include <string>
#include <string_view>

namespace ketril::platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds `bytes` to the digest.
    void update(std::string_view bytes);
    // The digest of everything added, as 64 lower-case hexadecimal digits; afterwards the
    // object starts afresh, as if just made.
    [[nodiscard]] std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The digest of `bytes` in one call.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

}  // namespace ketril::platform
