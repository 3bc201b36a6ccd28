/*
 * Implements the incremental digest with OpenSSL's EVP interface: State owns one EVP context,
 * begin arms it for SHA-256, update feeds bytes into it, and finishHex reads the digest out and
 * hex-encodes it.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

namespace ketril::platform {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
    void begin() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_state->begin();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    // Re-arming right after finishing is what lets the same object hash a new stream with no
    // further setup.
    m_state->begin();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first; a byte of 0xA7 gives 'a' (10) then '7'.
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 15]);
    }
    return hex;
}

}  // namespace ketril::platform
