// The page's policy against the page's own bytes, as the program holds them.
#include <page_variants.hpp>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <string_view>
#include <vector>

namespace installer {
extern const std::string_view kSetupPage;
extern const std::string_view kPagePolicy;
} // namespace installer

namespace {

// The text of every inline `tag` element in `page`, in order, as the HTML parser hands it to the
// browser's hash: CR LF and lone CR become LF.
std::vector<std::string> inlineContents(std::string_view page, std::string_view tag) {
    // The opening tag is matched without its '>', so that attributes may follow. Longer names such
    // as "<scripts" are dropped by the check of the next character.
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    std::vector<std::string> contents;
    for (std::size_t at = page.find(open); at != std::string_view::npos;
         at = page.find(open, at + 1)) {
        const char next = page[at + open.size()];
        if (next != '>' && next != ' ' && next != '\n' && next != '\t')
            continue;
        // The text begins after the first '>' past the tag name, which skips any attributes.
        const std::size_t start = page.find('>', at) + 1;
        // The text ends at the first matching closing tag, so nesting is not handled.
        const std::size_t end = page.find(close, start);
        std::string text;
        for (std::size_t i = start; i < end; ++i) {
            // For example, "a\r\nb\rc" becomes "a\nb\nc", so the digest matches the text the
            // browser hashes.
            if (page[i] == '\r') {
                text += '\n';
                if (i + 1 < end && page[i + 1] == '\n')
                    ++i;
            } else {
                text += page[i];
            }
        }
        contents.push_back(std::move(text));
    }
    return contents;
}

std::string hashSource(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // 32 digest bytes take 4 * ((32 + 2) / 3) = 44 base64 characters. EVP_EncodeBlock also writes
    // a terminating NUL, hence the extra byte.
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// The sources of `directive` in the policy, as written.
std::string directiveSources(std::string_view policy, std::string_view directive) {
    // The trailing space keeps "script-src" from matching a longer directive name that only begins
    // with it. When no ';' follows, the substring runs to the end of the policy.
    const std::string start = std::string(directive) + " ";
    std::size_t at = policy.find(start);
    // A missing directive yields an empty string, which never equals the non-empty expected
    // sources.
    if (at == std::string_view::npos)
        return {};
    at += start.size();
    return std::string(policy.substr(at, policy.find(';', at) - at));
}

std::string expectedSources(std::string_view tag, std::string_view page = installer::kSetupPage) {
    std::string sources;
    for (const std::string& content : inlineContents(page, tag))
        sources += (sources.empty() ? "" : " ") + hashSource(content);
    return sources;
}

TEST(PagePolicy, HashesExactlyTheEmbeddedScriptAndStyle) {
    const struct {
        const char* tag;
        const char* directive;
    } elements[] = {{"script", "script-src"}, {"style", "style-src"}};
    for (const auto& element : elements) {
        SCOPED_TRACE(element.tag);
        const std::string expected = expectedSources(element.tag);
        // Without this check, a page with no inline element and a policy with no directive would
        // compare equal and pass.
        ASSERT_FALSE(expected.empty()) << "the page has no inline " << element.tag;
        EXPECT_EQ(directiveSources(installer::kPagePolicy, element.directive), expected);
    }
}

// Each language's page, joined from its pieces as the program joins them, against its policy.
TEST(PagePolicy, HashesExactlyEachLanguagesScriptAndStyle) {
    ASSERT_FALSE(installer::kPageVariants.empty());
    for (const installer::PageVariant& variant : installer::kPageVariants) {
        SCOPED_TRACE(variant.Code);
        std::string page;
        for (std::string_view part : variant.Parts)
            page += part;
        for (const char* tag : {"script", "style"}) {
            const std::string expected = expectedSources(tag, page);
            ASSERT_FALSE(expected.empty()) << "no inline " << tag;
            EXPECT_EQ(directiveSources(variant.Policy, std::string(tag) + "-src"), expected);
        }
        // The English variant, once joined, must be byte-for-byte the page that the first test
        // checks, which ties the two tests together.
        if (variant.Code == "en") {
            EXPECT_EQ(page, installer::kSetupPage);
        }
    }
}

} // namespace
