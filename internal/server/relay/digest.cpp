/*
 * Parses Digest challenges and builds Authorization values for them. ExtractParam reads one
 * parameter, first as a quoted value and then as a bare token. computeDigestAuthWithCnonce uses it
 * for realm, nonce, qop and algorithm, hashes with SHA-256 or MD5, and returns an empty string
 * whenever it cannot answer, which callers take as "send no header". The two computeDigestAuth
 * overloads only supply a nonce count, defaulting to 1, and a random cnonce.
 */
#include "digest.hpp"

#include <http/header_checks.hpp>
#include <platform/crypto.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace server {

namespace {

constexpr std::string_view kDefaultAlgorithm = "SHA-256";
// realm, nonce and algorithm are copied back into the header value; qop only decides whether the
// qop fields are added.
constexpr std::string_view kRepeatedParams[] = {"realm", "nonce", "qop", "algorithm"};
constexpr std::size_t kCnonceBytes = 8;

// White space as regular expressions' \s knows it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// found tells a present but empty quoted value apart from an absent one, so ExtractParam falls
// back to a bare token only when no complete quoted value exists.
std::string quotedValue(std::string_view challenge, std::string_view name, bool& found) {
    const std::string opening = std::string(name) + "=\"";
    std::size_t at = challenge.find(opening);
    found = false;
    if (at == std::string_view::npos)
        return {};
    // A later occurrence cannot find a closing quote the first one lacks, so the first decides.
    std::size_t start = at + opening.size();
    std::size_t end = challenge.find('"', start);
    if (end == std::string_view::npos)
        return {};
    found = true;
    return std::string(challenge.substr(start, end - start));
}

std::string bareValue(std::string_view challenge, std::string_view name) {
    const std::string opening = std::string(name) + "=";
    // Skips occurrences with nothing after the '=' and returns the first non-empty token. For
    // `algorithm=SHA-256, qop="auth"` it gives SHA-256, because the token stops at a comma or
    // white space.
    for (std::size_t at = challenge.find(opening); at != std::string_view::npos;
         at = challenge.find(opening, at + 1)) {
        std::size_t start = at + opening.size();
        std::size_t end = start;
        while (end < challenge.size() && challenge[end] != ',' && !isSpace(challenge[end]))
            ++end;
        if (end > start)
            return std::string(challenge.substr(start, end - start));
    }
    return {};
}

std::string toUpper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

std::string drawCnonce() {
    unsigned char bytes[kCnonceBytes];
    // Eight random bytes give a 16-character hex cnonce; a failed draw yields an empty string.
    if (!SecureRandomBytes(bytes, sizeof bytes))
        return {};
    return ToHex(bytes, sizeof bytes);
}

// RFC 7616 §3.4: nc is the count in eight hexadecimal digits.
std::string formatNonceCount(std::uint32_t nonceCount) {
    char digits[9];
    // A count of 1 becomes 00000001 and 255 becomes 000000ff, in lowercase; the buffer holds the
    // eight digits plus the terminator.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(nonceCount));
    return digits;
}

} // namespace

std::string ExtractParam(std::string_view challenge, std::string_view name) {
    bool found = false;
    std::string quoted = quotedValue(challenge, name, found);
    return found ? quoted : bareValue(challenge, name);
}

// An absent parameter is checked as an empty string.
bool ChallengeFitsHeader(std::string_view challenge) {
    return std::none_of(std::begin(kRepeatedParams), std::end(kRepeatedParams),
                        [challenge](std::string_view name) {
                            return HoldsControlChar(ExtractParam(challenge, name));
                        });
}

std::string computeDigestAuth(std::string_view user, std::string_view password,
                              std::string_view challenge, std::string_view method,
                              std::string_view uri) {
    return computeDigestAuth(user, password, challenge, method, uri, 1);
}

std::string computeDigestAuth(std::string_view user, std::string_view password,
                              std::string_view challenge, std::string_view method,
                              std::string_view uri, std::uint32_t nonceCount) {
    std::string cnonce = drawCnonce();
    if (cnonce.empty())
        return {}; // no secure randomness: better no retry than a predictable nonce
    return computeDigestAuthWithCnonce(user, password, challenge, method, uri, cnonce, nonceCount);
}

std::string computeDigestAuthWithCnonce(std::string_view user, std::string_view password,
                                        std::string_view challenge, std::string_view method,
                                        std::string_view uri, std::string_view cnonce,
                                        std::uint32_t nonceCount) {
    if (challenge.empty())
        return {};
    const std::string realm = ExtractParam(challenge, "realm");
    const std::string nonce = ExtractParam(challenge, "nonce");
    const std::string qop = ExtractParam(challenge, "qop");
    const std::string algorithm = ExtractParam(challenge, "algorithm");
    // Without a realm or nonce there is nothing to hash, so no header is built; a missing qop or
    // algorithm is allowed.
    if (realm.empty() || nonce.empty())
        return {};

    const std::string alg = algorithm.empty() ? std::string(kDefaultAlgorithm) : algorithm;
    // -sess variants are answered as their plain algorithm.
    auto H = toUpper(alg).find("SHA-256") != std::string::npos ? Sha256Hex : Md5Hex;

    const std::string ha1 = H(std::string(user) + ":" + realm + ":" + std::string(password));
    const std::string ha2 = H(std::string(method) + ":" + std::string(uri));
    // Any qop containing "auth", such as "auth,auth-int", turns on the qop form, which always
    // answers with qop=auth.
    const bool withQop = qop.find("auth") != std::string::npos;
    const std::string nc = formatNonceCount(nonceCount);
    const std::string response =
        withQop ? H(ha1 + ":" + nonce + ":" + nc + ":" + std::string(cnonce) + ":auth:" + ha2)
                : H(ha1 + ":" + nonce + ":" + ha2);
    // An empty hash from the chosen function stops the header rather than sending a wrong
    // response.
    if (ha1.empty() || ha2.empty() || response.empty())
        return {};

    std::string value = "Digest username=\"" + std::string(user) + "\", realm=\"" + realm +
                        "\", nonce=\"" + nonce + "\", uri=\"" + std::string(uri) +
                        "\", algorithm=" + alg + ", response=\"" + response + "\"";
    if (withQop)
        value += ", qop=auth, nc=" + nc + ", cnonce=\"" + std::string(cnonce) + "\"";
    return value;
}

} // namespace server
