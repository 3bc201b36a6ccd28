/*
 * Implements the incremental digest with Windows CNG: State opens one SHA-256 algorithm provider
 * and holds a hash object that begin destroys and recreates, update feeds bytes in bounded pieces,
 * and finishHex writes the 32-byte digest, recreates the hash and hex-encodes the result.
 */
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

namespace ketril::platform {

// CNG's hash object; the algorithm provider is opened once per object, which costs far
// less than hashing a download.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() {
        ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        begin();
    }
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    // Destroying and recreating the hash hands finishHex's caller a fresh object; when the
    // provider did not open, hash stays null, and update and finishHex then skip CNG.
    void begin() {
        if (hash) ::BCryptDestroyHash(hash);
        hash = nullptr;
        if (algorithm) ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (!m_state->hash) return;
    // BCryptHashData takes at most a ULONG at a time.
    constexpr std::size_t kMost = 1u << 30;
    while (!bytes.empty()) {
        // For example, 2^31 bytes go in as two pieces of 2^30, each within ULONG's range.
        std::size_t piece = bytes.size() < kMost ? bytes.size() : kMost;
        ::BCryptHashData(m_state->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                         static_cast<ULONG>(piece), 0);
        bytes.remove_prefix(piece);
    }
}

std::string Sha256::finishHex() {
    unsigned char digest[32] = {};
    if (m_state->hash) ::BCryptFinishHash(m_state->hash, digest, sizeof digest, 0);
    m_state->begin();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // All 32 bytes become two digits each, high nibble first, giving 64 characters.
    for (unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

}  // namespace ketril::platform
