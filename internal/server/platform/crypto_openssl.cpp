/*
 * Computes SHA-256 and MD5 digests and random bytes through OpenSSL, giving empty text or false
 * when a call fails.
 */
#include "crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace server {

namespace {

std::string digestHex(const EVP_MD* algorithm, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    // Set by EVP_Digest to the digest's real length: 32 for SHA-256, 16 for MD5.
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, algorithm, nullptr) != 1)
        return {};
    return ToHex(digest, size);
}

} // namespace

std::string Sha256Hex(std::string_view text) {
    return digestHex(EVP_sha256(), text);
}

std::string Md5Hex(std::string_view text) {
    return digestHex(EVP_md5(), text);
}

bool SecureRandomBytes(unsigned char* out, std::size_t size) {
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

} // namespace server
