// The page in the browser's language and the texts of the others, through the built program: which
// texts a page holds for an Accept-Language, and what "/texts/<code>.json" answers.
#include <fixtures.hpp>

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace json = boost::json;

// The directory of the per-language tables, one "<code>.json" each; the stems of its files are the
// language codes the tests iterate over.
const std::filesystem::path kTextsDir = TORVIK_PAGE_TEXTS_DIR;
// The two placeholders of the marked page: filledMarks finds them there, then reads the program's
// values at the same offsets of a served page.
constexpr std::string_view kTextsMark = "__PAGE_TEXTS__";
constexpr std::string_view kNamesMark = "__LANGUAGE_NAMES__";

// Reads and parses a language's whole table; json::parse throws on empty or malformed text, which
// fails the test that asked.
json::value sourceTexts(const std::string& code) {
    std::ifstream file(kTextsDir / (code + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}

// Codes of every language with a table, from file stems such as "fi" of "fi.json"; the set keeps
// them sorted and unique, and files of other extensions are skipped.
std::set<std::string> sourceLanguages() {
    std::set<std::string> codes;
    for (const auto& entry : std::filesystem::directory_iterator(kTextsDir))
        if (entry.path().extension() == ".json")
            codes.insert(entry.path().stem().string());
    return codes;
}

// Binary mode keeps every byte as stored, so offsets into the marked page line up byte for byte
// with those of the served page.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The two values the program puts in place of the marks of the assembled page: the texts the
// page holds and the languages' names. The minified script names its variables as it likes, but
// every byte before the first mark, and between the two, is the assembled page's own.
struct FilledMarks {
    json::value texts;
    json::value names;
};

// The JSON value that starts at `at` of `page` and the offset just past it; null when there is none.
std::pair<json::value, std::size_t> valueAt(const std::string& page, std::size_t at) {
    // An offset past the end has nothing to parse; an offset equal to the size parses nothing and
    // fails the done() check below.
    if (at > page.size())
        return {nullptr, at};
    // write_some stops at the end of the first complete value instead of refusing the script after
    // it, so `used` counts only that value's bytes: for {"en":{}} followed by ";" it is 9, and the
    // end offset is at + 9.
    json::stream_parser parser;
    boost::system::error_code error;
    const std::size_t used = parser.write_some(page.data() + at, page.size() - at, error);
    // An error, or a page that ends mid-value, gives null, which keysOf turns into an empty set,
    // so the test's comparisons fail rather than crash.
    if (error || !parser.done())
        return {nullptr, at};
    return {parser.release(), at + used};
}

FilledMarks filledMarks(const std::string& page) {
    // The static reads the marked page once per test process and keeps it for every later call.
    static const std::string marked = fileText(TORVIK_MARKED_PAGE);
    const std::size_t textsMark = marked.find(kTextsMark);
    const std::size_t namesMark = marked.find(kNamesMark);
    // Both marks must exist with the texts mark first; otherwise nothing can be located and both
    // values come back null.
    if (textsMark == std::string::npos || namesMark == std::string::npos || namesMark < textsMark)
        return {nullptr, nullptr};
    const std::size_t afterTextsMark = textsMark + kTextsMark.size();
    // The script bytes from the end of the texts mark to the start of the names mark, which the
    // served page must repeat between its two values.
    const std::string between = marked.substr(afterTextsMark, namesMark - afterTextsMark);
    // The served page must equal the marked one up to the texts mark, so its texts value starts at
    // the same offset, textsMark.
    if (page.compare(0, textsMark, marked, 0, textsMark) != 0)
        return {nullptr, nullptr};
    // With textsMark 100, a 40-byte texts value and a 12-byte `between`, bytes 140 to 151 are
    // compared with `between` and the names value is parsed from 152.
    auto [texts, textsEnd] = valueAt(page, textsMark);
    if (page.compare(textsEnd, between.size(), between) != 0)
        return {std::move(texts), nullptr};
    return {std::move(texts), valueAt(page, textsEnd + between.size()).first};
}

// Any value that is not an object, including the null filledMarks gives on a mismatch, yields an
// empty set.
std::set<std::string> keysOf(const json::value& value) {
    std::set<std::string> keys;
    if (value.is_object())
        for (const auto& member : value.as_object())
            keys.insert(member.key());
    return keys;
}

// One program serves the whole suite: created before the first test and deleted after the last, so
// every test sends its requests to the same running process.
class Texts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { program_ = new Program; }
    static void TearDownTestSuite() { delete program_; }
    static unsigned short port() { return program_->Port(); }
    static Program* program_;
};
Program* Texts::program_ = nullptr;

// Only Accept-Language varies between the cases, since it alone picks the page's texts.
Reply pageFor(unsigned short port, const std::string& acceptLanguage) {
    return Fetch(port, {"GET", "/", "", {{"Accept-Language", acceptLanguage}}});
}

TEST_F(Texts, APageHoldsEnglishAndTheFirstPreferredLanguageItHasAndEveryName) {
    // `expected` is null when the page holds English alone; for "ja, nn;q=0.5, de;q=0.6" there is
    // no ja table, and de at 0.6 outranks nn at 0.5, so de is chosen.
    const struct {
        std::string acceptLanguage;
        const char* expected; // besides English
    } cases[] = {
        {"", nullptr},
        {"fi-FI,fi;q=0.9,en;q=0.8", "fi"},
        {"de-AT", "de"},
        {"FR-ch", "fr"},
        {"nn", "nb"},
        {"no-NO, sv;q=0.5", "nb"},
        {"en-GB, fi;q=0.9", nullptr},
        {"ja-JP, zh;q=0.9", nullptr},
        {"ja, nn;q=0.5, de;q=0.6", "de"},
        {"fi;q=0, de;q=0.1", "de"},
        {"fi;q=0.000", nullptr},
        {"fi;Q=0", nullptr},
        {"*", nullptr},
        {"*, pl;q=0.2", "pl"},
        {" \t sv \t ; q=1.0 ", "sv"},
        // Weights that cannot be read refuse their tag, not the header.
        {"fi;q=2, da", "da"},
        {"fi;q=abc, it", "it"},
        {"fi;q=0.5000, nl", "nl"},
        {"fi;q=-1, pt", "pt"},
        {";;;,,,;q=,", nullptr},
        {"-", nullptr},
        {"../fi, ..\\de", nullptr},
        {"es-" + std::string(1000, 'x'), "es"},
        {"\xff\xfe, sv", "sv"},
        {std::string(20000, ',') + "fi", "fi"},
        {std::string(60 * 1024, 'x'), nullptr},
    };
    // Every language's name from its own table, keyed by code: each page must carry all of them,
    // whichever texts it holds.
    const json::value allNames = [] {
        json::object all;
        for (const std::string& code : sourceLanguages())
            all[code] = sourceTexts(code).at("languageName");
        return json::value(all);
    }();
    for (const auto& c : cases) {
        // The trace is cut to 80 characters because some headers run to tens of kilobytes.
        SCOPED_TRACE(c.acceptLanguage.substr(0, 80));
        const Reply reply = pageFor(port(), c.acceptLanguage);
        ASSERT_EQ(reply.status, 200) << reply.error;
        // Vary tells caches that the same URL answers differently for each Accept-Language.
        EXPECT_EQ(reply.headers.at("vary"), "Accept-Language");
        const auto [texts, names] = filledMarks(reply.body);
        std::set<std::string> expected{"en"};
        if (c.expected)
            expected.insert(c.expected);
        // Exactly English plus the chosen language, and no other table.
        EXPECT_EQ(keysOf(texts), expected);
        // Each table held must equal its source value for value, not just by key.
        for (const std::string& code : expected)
            EXPECT_EQ(texts.at(code), sourceTexts(code)) << code;
        EXPECT_EQ(names, allNames);
    }
}

// A page's content security policy differs with its language's texts: each is the one for the
// bytes it comes with.
TEST_F(Texts, EachLanguagesPageComesWithItsOwnPolicy) {
    std::set<std::string> policies;
    for (const std::string& code : sourceLanguages()) {
        SCOPED_TRACE(code);
        const Reply reply = pageFor(port(), code);
        ASSERT_EQ(reply.status, 200) << reply.error;
        EXPECT_TRUE(reply.headers.at("content-security-policy").find("connect-src 'self';") !=
                    std::string::npos);
        policies.insert(reply.headers.at("content-security-policy"));
    }
    // A set counts only distinct policies, so equal sizes mean no two languages' pages share a
    // header.
    EXPECT_EQ(policies.size(), sourceLanguages().size());
}

TEST_F(Texts, EveryLanguagesTextsAreServedAsTheirTableHasThem) {
    for (const std::string& code : sourceLanguages()) {
        SCOPED_TRACE(code);
        // The served text is compared as parsed JSON, so its whitespace and key order are free.
        const Reply reply = Fetch(port(), {"GET", "/texts/" + code + ".json"});
        ASSERT_EQ(reply.status, 200) << reply.error;
        EXPECT_EQ(reply.headers.at("content-type"), "application/json");
        EXPECT_EQ(json::parse(reply.body), sourceTexts(code));
    }
}

TEST_F(Texts, OnlyTheTextsOfALanguageThePageHasAndOnlyToGetOrHead) {
    // Only the exact lower-case code of an existing table with ".json" is found, a query string
    // aside; dot segments, encoded or not, and doubled slashes get 301 instead of the file.
    const struct {
        const char* method;
        std::string target;
        int status;
    } cases[] = {
        {"GET", "/texts/de.json?x=1", 200},
        {"HEAD", "/texts/de.json", 200},
        {"GET", "/texts/xx.json", 404},
        {"GET", "/texts/DE.json", 404},
        {"GET", "/texts/de", 404},
        {"GET", "/texts/de.json/", 404},
        {"GET", "/texts/de.jsonx", 404},
        {"GET", "/texts/.json", 404},
        {"GET", "/texts/", 404},
        {"GET", "/texts/de-AT.json", 404},
        {"GET", "/texts/d%00e.json", 404},
        {"GET", "/texts/de.json%00", 404},
        {"GET", "/texts/%2e%2e/de.json", 301},
        {"GET", "/texts/" + std::string(4000, 'x') + ".json", 404},
        {"GET", "/texts/../texts/de.json", 301},
        {"GET", "/texts//de.json", 301},
        {"POST", "/texts/de.json", 405},
        {"PUT", "/texts/de.json", 405},
        {"DELETE", "/texts/de.json", 405},
        {"OPTIONS", "/texts/de.json", 405},
        {"get", "/texts/de.json", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 80));
        // Every request carries the body "ignored", so a GET or HEAD with a body must still be
        // answered as without one.
        Reply reply = Fetch(port(), {c.method, c.target, "ignored"});
        EXPECT_EQ(reply.status, c.status) << reply.error;
        // No refusal may carry a table: "languageName" is in every table, as allNames reads it
        // from each.
        if (c.status != 200) {
            EXPECT_EQ(reply.body.find("languageName"), std::string::npos);
        }
        if (c.status == 405) {
            // A 405 lists the methods taken; lower-case "get" is another method, since HTTP
            // methods are case-sensitive.
            EXPECT_EQ(reply.headers["allow"], "GET, HEAD");
        }
    }
}

// The browser keeps them and asks with their tag whether they changed.
TEST_F(Texts, TheTextsAreTaggedForTheCacheAndNotSentAgainWhenUnchanged) {
    const Reply first = Fetch(port(), {"GET", "/texts/fi.json"});
    ASSERT_EQ(first.status, 200) << first.error;
    // The tag is opaque: only its quotes and a non-empty inside are checked.
    const std::string tag = first.headers.at("etag");
    EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;
    EXPECT_EQ(first.headers.at("cache-control"), "no-cache");
    EXPECT_EQ(first.headers.at("x-content-type-options"), "nosniff");
    EXPECT_EQ(first.headers.at("cross-origin-resource-policy"), "same-origin");
    // Another language's bytes get another tag.
    EXPECT_NE(Fetch(port(), {"GET", "/texts/sv.json"}).headers.at("etag"), tag);
    // Their own caching replaces the no-store of every other answer, never joins it.
    const std::string raw = RawExchange(
        port(), "GET /texts/fi.json HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 5s);
    // Checked in the raw answer, where a second or combined Cache-Control header would show; the
    // header block ends at the first empty line.
    const std::string header = raw.substr(0, raw.find("\r\n\r\n"));
    EXPECT_NE(header.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << header;
    EXPECT_EQ(header.find("no-store"), std::string::npos) << header;

    // A match by exact tag, weak tag, within a list or by "*" gives 304; another tag, the bare
    // unquoted tag or an empty header gives the full 200.
    const struct {
        std::string ifNoneMatch;
        int status;
    } cases[] = {
        {tag, 304}, {"W/" + tag, 304},  {"\"other\", " + tag, 304},
        {"*", 304}, {"\"other\"", 200}, {tag.substr(1, tag.size() - 2), 200},
        {"", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ifNoneMatch);
        Reply reply =
            Fetch(port(), {"GET", "/texts/fi.json", "", {{"If-None-Match", c.ifNoneMatch}}});
        EXPECT_EQ(reply.status, c.status) << reply.error;
        // A 304 has no body, and every 200 has one.
        EXPECT_EQ(reply.body.empty(), c.status == 304);
        // The tag comes with every answer, 304 included.
        EXPECT_EQ(reply.headers["etag"], tag);
        // RFC 9110 §8.6: a 304's Content-Length, if any, is the full length; ours has none.
        if (c.status == 304) {
            EXPECT_EQ(reply.headers.count("content-length"), 0u) << reply.headers["content-length"];
        }
    }
}

} // namespace
