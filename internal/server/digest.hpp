#pragma once

#include <string>
#include <string_view>

namespace server {

/// The Authorization value answering the Digest `challenge` (RFC 7616, reduced: no opaque,
/// -sess computed as plain, qop answered as "auth", nc always 00000001), or the empty string
/// when the challenge lacks a realm or nonce.
std::string computeDigestAuth(std::string_view user, std::string_view password,
                              std::string_view challenge, std::string_view method,
                              std::string_view uri);

/// As computeDigestAuth, with the client nonce given instead of drawn; for tests.
std::string computeDigestAuthWithCnonce(std::string_view user, std::string_view password,
                                        std::string_view challenge, std::string_view method,
                                        std::string_view uri, std::string_view cnonce);

/// The value of parameter `name` in `challenge`: the first `name="..."` (even if empty), else the
/// first `name=` followed by a run without commas or white space, else the empty string. The
/// name is matched case-sensitively anywhere, so "nonce" also matches inside "cnonce".
std::string extractParam(std::string_view challenge, std::string_view name);

} // namespace server
