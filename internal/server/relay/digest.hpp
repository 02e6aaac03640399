#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

/// The Authorization value answering the Digest `challenge` (RFC 7616, reduced: no opaque,
/// -sess computed as plain, qop answered as "auth", nc 00000001), or the empty string when the
/// challenge lacks a realm or nonce.
std::string computeDigestAuth(std::string_view user, std::string_view password,
                              std::string_view challenge, std::string_view method,
                              std::string_view uri);

/// As above for the `nonceCount`-th use of the challenge's nonce (RFC 7616 §3.3: a client may
/// answer a remembered challenge again, with the count raised and a fresh cnonce).
std::string computeDigestAuth(std::string_view user, std::string_view password,
                              std::string_view challenge, std::string_view method,
                              std::string_view uri, std::uint32_t nonceCount);

/// As computeDigestAuth, with the client nonce given instead of drawn; for tests.
std::string computeDigestAuthWithCnonce(std::string_view user, std::string_view password,
                                        std::string_view challenge, std::string_view method,
                                        std::string_view uri, std::string_view cnonce,
                                        std::uint32_t nonceCount = 1);

/// False when a parameter the answer repeats (realm, nonce, qop, algorithm) holds a control
/// character, so that no answer to `challenge` could go into a header.
bool ChallengeFitsHeader(std::string_view challenge);

/// The value of parameter `name` in `challenge`: the first `name="..."` (even if empty), else the
/// first `name=` followed by a run without commas or white space, else the empty string. The
/// name is matched case-sensitively anywhere, so "nonce" also matches inside "cnonce".
std::string ExtractParam(std::string_view challenge, std::string_view name);

} // namespace server
