/*
 * Computes SHA-256 and MD5 digests and random bytes through Windows CNG; each hash opens and
 * closes its own algorithm provider.
 */
#include "crypto.hpp"

#include <windows.h>

#include <bcrypt.h>

namespace server {

namespace {

std::string digestHex(LPCWSTR algorithmId, std::size_t digestSize, std::string_view text) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, algorithmId, nullptr, 0)))
        return {};
    // Sized for SHA-256, the larger of the two digests; MD5 fills only its first 16 bytes.
    unsigned char digest[32];
    NTSTATUS status =
        BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                   static_cast<ULONG>(text.size()), digest, static_cast<ULONG>(digestSize));
    // Closed before the status is checked, so a failed hash still releases the provider.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return BCRYPT_SUCCESS(status) ? ToHex(digest, digestSize) : std::string();
}

} // namespace

std::string Sha256Hex(std::string_view text) {
    return digestHex(BCRYPT_SHA256_ALGORITHM, 32, text);
}

std::string Md5Hex(std::string_view text) {
    return digestHex(BCRYPT_MD5_ALGORITHM, 16, text);
}

bool SecureRandomBytes(unsigned char* out, std::size_t size) {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace server
