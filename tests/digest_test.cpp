/*
 * Checks the hex hashes and the Digest Authorization value built from a challenge. The SHA-256 and
 * MD5 hex functions are checked against known vectors, and the builder is checked against the RFC
 * 7616 worked examples through a fixed cnonce. The tests also cover how the builder picks the hash
 * and echoes the algorithm, what it does with and without qop, its refusal when realm or nonce is
 * missing, its fresh cnonce on each call, and the parameter reader it parses challenges with.
 */
#include <platform/crypto.hpp>
#include <relay/digest.hpp>

#include <gtest/gtest.h>

#include <regex>

namespace {

using server::computeDigestAuth;
using server::computeDigestAuthWithCnonce;
using server::ExtractParam;

// RFC 7616 section 3.9.1: the same request answered with SHA-256 and with MD5.
constexpr const char* kRfcChallengeTail =
    R"( realm="http-auth@example.org", qop="auth, auth-int", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
// A fixed cnonce makes the result comparable byte for byte; `computeDigestAuth` draws its own
// instead.
constexpr const char* kRfcCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

TEST(Crypto, KnownDigests) {
    EXPECT_EQ(server::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(server::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(server::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(server::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Only the algorithm differs between the two cases. The expected value echoes no opaque and orders
// its fields as username, realm, nonce, uri, algorithm, response, qop, nc, cnonce.
TEST(ComputeDigestAuth, MatchesTheWorkedExamplesOfRfc7616) {
    const struct {
        const char* algorithm;
        const char* response;
    } cases[] = {
        {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        std::string challenge =
            std::string("Digest algorithm=") + c.algorithm + "," + kRfcChallengeTail;
        EXPECT_EQ(computeDigestAuthWithCnonce("Mufasa", "Circle of Life", challenge, "GET",
                                              "/dir/index.html", kRfcCnonce),
                  std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                              "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                              "uri=\"/dir/index.html\", algorithm=") +
                      c.algorithm + ", response=\"" + c.response +
                      "\", qop=auth, nc=00000001, cnonce=\"" + kRfcCnonce + "\"");
    }
}

// With no algorithm given, SHA-256 is used and written. Otherwise the name is written as received
// (lower case, "-sess", unquoted), while the hash follows it: 64 hex digits for SHA-256, 32 for
// MD5.
TEST(ComputeDigestAuth, ChoosesTheDigestAndEchoesTheAlgorithmAsReceived) {
    const struct {
        const char* challenge;
        const char* algorithmWritten;
        std::size_t digits;
    } cases[] = {
        {R"(Digest qop="auth", realm="r", nonce="1", algorithm=SHA-256)", "SHA-256", 64},
        {R"(Digest qop="auth", realm="r", nonce="1")", "SHA-256", 64},
        {R"(Digest qop="auth", realm="r", nonce="1", algorithm=sha-256)", "sha-256", 64},
        {R"(Digest qop="auth", realm="r", nonce="1", algorithm=SHA-256-sess)", "SHA-256-sess", 64},
        {R"(Digest qop="auth", realm="r", nonce="1", algorithm=MD5)", "MD5", 32},
        {R"(Digest qop="auth", realm="r", nonce="1", algorithm="MD5-sess")", "MD5-sess", 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenge);
        std::string value = computeDigestAuth("admin", "pw", c.challenge, "POST", "/rpc");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(value, match,
                                      std::regex(R"(algorithm=([^,]+), response="([0-9a-f]+)\")")));
        EXPECT_EQ(match[1], c.algorithmWritten);
        // The cast matches the signed length type of a regex submatch.
        EXPECT_EQ(match[2].length(), static_cast<long>(c.digits));
        // Whenever qop offers auth, the value ends with qop=auth, the first nonce count and a
        // 16-hex-digit cnonce.
        EXPECT_TRUE(std::regex_search(
            value, std::regex(R"(, qop=auth, nc=00000001, cnonce="[0-9a-f]{16}"$)")));
    }
}

// Without qop, the response is H(HA1:nonce:HA2), e.g. Sha256Hex(ha1 + ":n:" + ha2), and no qop, nc
// or cnonce is written; opaque is not echoed either.
TEST(ComputeDigestAuth, WithoutQopTheResponseCoversOnlyHa1NonceAndHa2) {
    std::string value = computeDigestAuthWithCnonce(
        "admin", "pw", R"(Digest realm="r", nonce="n", opaque="o")", "POST", "/rpc", "c");
    std::string ha1 = server::Sha256Hex("admin:r:pw");
    std::string ha2 = server::Sha256Hex("POST:/rpc");
    EXPECT_EQ(value, "Digest username=\"admin\", realm=\"r\", nonce=\"n\", uri=\"/rpc\", "
                     "algorithm=SHA-256, response=\"" +
                         server::Sha256Hex(ha1 + ":n:" + ha2) + "\"");
}

// A challenge offering only auth-int still gets qop=auth: HA2 covers just method and URI, and the
// response hashes HA1:n:00000001:c:auth:HA2.
TEST(ComputeDigestAuth, AnswersAuthIntAsAuth) {
    std::string value = computeDigestAuthWithCnonce(
        "admin", "pw", R"(Digest realm="r", nonce="n", qop="auth-int")", "POST", "/rpc", "c");
    std::string ha1 = server::Sha256Hex("admin:r:pw");
    std::string ha2 = server::Sha256Hex("POST:/rpc");
    EXPECT_NE(value.find("response=\"" + server::Sha256Hex(ha1 + ":n:00000001:c:auth:" + ha2) +
                         "\", qop=auth,"),
              std::string::npos);
}

// A missing or empty realm or nonce, an empty challenge, or another scheme yields an empty string
// rather than a partial header.
TEST(ComputeDigestAuth, FormsNothingWithoutRealmOrNonce) {
    for (const char* challenge :
         {"", R"(Digest realm="", nonce="1")", R"(Digest nonce="1")", R"(Digest realm="r")",
          R"(Digest realm="r", nonce="")", "Basic realm=\"r\""}) {
        SCOPED_TRACE(challenge);
        EXPECT_EQ(computeDigestAuth("admin", "pw", challenge, "POST", "/rpc"), "");
    }
}

// Identical inputs in two calls must still give different cnonces.
TEST(ComputeDigestAuth, DrawsANewCnonceEachTime) {
    const char* challenge = R"(Digest qop="auth", realm="r", nonce="1")";
    std::regex cnonce(R"(cnonce="([0-9a-f]{16})\")");
    std::smatch first, second;
    std::string a = computeDigestAuth("admin", "pw", challenge, "POST", "/rpc");
    std::string b = computeDigestAuth("admin", "pw", challenge, "POST", "/rpc");
    ASSERT_TRUE(std::regex_search(a, first, cnonce));
    ASSERT_TRUE(std::regex_search(b, second, cnonce));
    EXPECT_NE(first[1], second[1]);
}

// A quoted value runs to the closing quote and may hold commas. A bare value stops at a comma or
// whitespace. An empty bare value is passed over for a later occurrence, as in "nonce=, nonce=42"
// giving 42. A quote never closed is kept as part of a bare value. Names are case-sensitive, and
// an absent name gives an empty string.
TEST(ExtractParam, FollowsTheQuotedThenBareRules) {
    const struct {
        const char* challenge;
        const char* name;
        const char* value;
    } cases[] = {
        {R"(Digest realm="home", nonce="123")", "realm", "home"},
        {R"(Digest realm="", nonce="123")", "realm", ""},
        {R"(Digest cnonce="abc", nonce="xyz")", "nonce", "abc"},
        {R"(Digest algorithm=MD5, qop="auth")", "algorithm", "MD5"},
        {"Digest algorithm=SHA-256\tqop=auth", "algorithm", "SHA-256"},
        {R"(Digest nonce=, nonce=42)", "nonce", "42"},
        {R"(Digest qop="auth,auth-int")", "qop", "auth,auth-int"},
        {R"(Digest realm="unterminated)", "realm", "\"unterminated"},
        {R"(Digest nonce="MTY5NDY5Mjg2Nw==")", "nonce", "MTY5NDY5Mjg2Nw=="},
        {R"(Digest Realm="upper")", "realm", ""},
        {R"(Digest realm="r")", "nonce", ""},
        {"", "realm", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenge);
        EXPECT_EQ(ExtractParam(c.challenge, c.name), c.value);
    }
}

} // namespace
