// Multicast DNS on the wire: the question the program sends, and which answers it believes.
#include <mdns_answers.hpp>

#include <lookup/mdns_answer.hpp>
#include <lookup/mdns_name.hpp>
#include <lookup/mdns_question.hpp>
#include <lookup/name_lookup.hpp>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
using namespace std::string_literals;

// The name and address every case is built around. In wire form the name is 25 bytes: 1+17+1+5+1.
const std::string kUnitName = "torvik-ats-a1b2c3.local";
const std::string kUnitAddress = "198.51.100.71";

// value() throws if the name cannot be encoded, which fails the test instead of building a bad
// case.
std::string labels(std::string_view dotted) {
    return server::EncodeName(dotted).value();
}

// A two-byte compression pointer, with the top two bits set and the offset in the remaining 14.
// Offsets must therefore stay at or below 0x3FFF.
std::string pointer(std::size_t offset) {
    return {static_cast<char>(0xC0 | (offset >> 8)), static_cast<char>(offset & 0xFF)};
}

// An A record of class IN, with a ten-second lifetime and four address bytes.
MdnsRecord addressFor(std::string name, std::string_view address = kUnitAddress) {
    return {std::move(name), 1, 1, 10, AddressData(address)};
}

// Where the first record starts in an answer that repeats the unit's question.
std::size_t firstRecord() {
    // A 12-byte header, then the name, then 4 bytes of type and class: 12 + 25 + 4 = 41 for the
    // unit's name.
    return 12 + labels(kUnitName).size() + 4;
}

// Overwrites the header's answer count, bytes 6 and 7 in big-endian order, without changing the
// records actually sent.
std::string withCounts(std::string message, std::uint16_t answers) {
    message[6] = static_cast<char>(answers >> 8);
    message[7] = static_cast<char>(answers & 0xFF);
    return message;
}

TEST(MdnsQuestion, AsksForTheAddressRecordOfTheName) {
    // ID and flags are zero, with one question and no records, then the name followed by type A
    // and class IN.
    const std::string expected = "\0\0\0\0\0\1\0\0\0\0\0\0"s
                                 "\x11torvik-ats-a1b2c3\x05local\0"s
                                 "\0\1\0\1"s;
    EXPECT_EQ(server::BuildAddressQuestion(kUnitName), expected);
    // A trailing dot marks the root and gives the same question.
    EXPECT_EQ(server::BuildAddressQuestion(kUnitName + "."), expected);
}

TEST(MdnsQuestion, RefusesNamesThatCannotBeAsked) {
    auto fourLabels = [](std::size_t length) {
        return std::string(length, 'a') + "." + std::string(length, 'b') + "." +
               std::string(length, 'c') + "." + std::string(length, 'd');
    };
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"a.local", true},
        {std::string(63, 'a') + ".local", true},
        {std::string(64, 'a') + ".local", false},
        {"", false},
        {".local", false},
        {"a..local", false},
        {"a.local..", false},
        {fourLabels(61) + ".local", true},  // 255 bytes in wire form
        {fourLabels(62) + ".local", false}, // 259
    };
    // Each label may be at most 63 bytes and none may be empty, and the whole name must be at most
    // 255 bytes in wire form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::BuildAddressQuestion(c.name).has_value(), c.valid);
    }
}

TEST(MdnsName, OnlyNamesUnderLocalGoToMulticast) {
    const struct {
        std::string host;
        bool multicast;
    } cases[] = {
        {"torvik-ats-a1b2c3.local", true},
        {"TORVIK-ATS-A1B2C3.LOCAL", true},
        {"unit.local.", true},
        {"a.b.local", true},
        {".local", false},
        {"local", false},
        {"unit.localhost", false},
        {"unit.local.example", false},
        {"192.0.2.1", false},
        {"example.com", false},
    };
    // The last label is compared without regard to case, and one trailing dot is allowed. "local"
    // alone, or a name with an empty first label, is not multicast.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(server::IsMulticastName(c.host), c.multicast);
    }
}

// For "a pointer forward", firstRecord()+16 skips the first record's 2-byte name, type, class,
// lifetime, length and four address bytes, landing on the second record. For the two-step case,
// the first record's "other" label takes 6 bytes, so firstRecord()+6 lands on "local" inside that
// record's name.
TEST(MdnsAnswer, BelievesOnlyAUsableAddressForTheNameAskedFor) {
    const std::string question = labels(kUnitName);
    // Offset 12 is where the repeated question's name begins, so records refer to the unit's name
    // by reference.
    const std::string name = pointer(12);
    const std::string valid = MdnsAnswer(0, question, {addressFor(name)});
    // An answer of `size` bytes: the address, then a text record filling the rest.
    auto answerOfSize = [&](std::size_t size) {
        const std::size_t base =
            MdnsAnswer(0, question, {addressFor(name), {name, 16, 1, 10, ""}}).size();
        return MdnsAnswer(0, question,
                          {addressFor(name), {name, 16, 1, 10, std::string(size - base, 't')}});
    };
    std::string badLabelType = valid;
    // Byte 12 is the first length byte of the question's name. 0x51 has its top two bits set to
    // 01, which is neither a plain length (00) nor a pointer (11).
    badLabelType[12] = '\x51';

    // Flags given last replace the default ones. The cache-flush case sets the high bit of the
    // class, 0x8001.
    const struct {
        std::string what;
        std::string message;
        std::string address; // empty: none believed
    } cases[] = {
        {"a plain answer", valid, kUnitAddress},
        {"the name written out, in capitals",
         MdnsAnswer(0, question, {addressFor(labels("TORVIK-ATS-A1B2C3.LOCAL"))}), kUnitAddress},
        {"without the question repeated", MdnsAnswer(0, "", {addressFor(question)}), kUnitAddress},
        {"the cache-flush bit set",
         MdnsAnswer(0, question, {{name, 1, 0x8001, 120, AddressData(kUnitAddress)}}),
         kUnitAddress},
        {"an A record after one for another name",
         MdnsAnswer(0, question,
                    {addressFor(labels("other.local"), "198.51.100.9"), addressFor(name)}),
         kUnitAddress},
        {"a name compressed in two steps",
         MdnsAnswer(0, question,
                    {addressFor(labels("other.local"), "198.51.100.9"),
                     addressFor("\x11torvik-ats-a1b2c3"s + pointer(firstRecord() + 6))}),
         kUnitAddress},
        {"9000 bytes", answerOfSize(9000), kUnitAddress},
        {"9001 bytes", answerOfSize(9001), ""},
        {"another name", MdnsAnswer(0, question, {addressFor(labels("torvik-ats-other.local"))}),
         ""},
        {"a longer name", MdnsAnswer(0, question, {addressFor(labels("x." + kUnitName))}), ""},
        {"an AAAA record only",
         MdnsAnswer(0, question, {{name, 28, 1, 10, std::string(16, '\x01')}}), ""},
        {"0.0.0.0", MdnsAnswer(0, question, {addressFor(name, "0.0.0.0")}), ""},
        {"a loopback address", MdnsAnswer(0, question, {addressFor(name, "127.0.0.1")}), ""},
        {"a multicast address", MdnsAnswer(0, question, {addressFor(name, "224.0.0.251")}), ""},
        {"the broadcast address", MdnsAnswer(0, question, {addressFor(name, "255.255.255.255")}),
         ""},
        {"a reserved address", MdnsAnswer(0, question, {addressFor(name, "240.0.0.1")}), ""},
        {"a goodbye (no lifetime)",
         MdnsAnswer(0, question, {{name, 1, 1, 0, AddressData(kUnitAddress)}}), ""},
        {"another class", MdnsAnswer(0, question, {{name, 1, 3, 10, AddressData(kUnitAddress)}}),
         ""},
        {"five address bytes",
         MdnsAnswer(0, question, {{name, 1, 1, 10, AddressData(kUnitAddress) + "x"}}), ""},
        {"a question, not an answer", MdnsAnswer(0, question, {addressFor(name)}, 0x0000), ""},
        {"an error code", MdnsAnswer(0, question, {addressFor(name)}, 0x8403), ""},
        {"another opcode", MdnsAnswer(0, question, {addressFor(name)}, 0x8800), ""},
        {"a pointer to itself", MdnsAnswer(0, question, {addressFor(pointer(firstRecord()))}), ""},
        {"a pointer forward",
         MdnsAnswer(0, question, {addressFor(pointer(firstRecord() + 16)), addressFor(question)}),
         ""},
        {"a pointer past the end", MdnsAnswer(0, question, {addressFor(pointer(0x3FFF))}), ""},
        {"a pointer loop through two names",
         MdnsAnswer(0, "\x01x"s + pointer(firstRecord()), {addressFor("\x01y"s + pointer(12))}),
         ""},
        {"a label of the unused kind", badLabelType, ""},
        {"more records claimed than sent", withCounts(valid, 2), ""},
        {"a broken record after a good one",
         MdnsAnswer(0, question, {addressFor(name), addressFor(pointer(0x3FFF))}), ""},
        {"65,535 records claimed", withCounts(valid, 0xFFFF), ""},
        {"a header only", valid.substr(0, 12), ""},
        {"less than a header", valid.substr(0, 11), ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = server::FindAddress(c.message, question);
        // The address is compared by its dotted text, with an empty string meaning that none was
        // believed.
        EXPECT_EQ(found ? found->to_string() : "", c.address);
    }
}

TEST(MdnsAnswer, EveryCutOfAValidAnswerIsIgnored) {
    const std::string question = labels(kUnitName);
    const std::string valid = MdnsAnswer(0, question, {addressFor(pointer(12))});
    // Every prefix shorter than the full message, starting from empty, must give no address, so no
    // cut-off message is read as complete.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(server::FindAddress(valid.substr(0, size), question));
    }
}

TEST(MdnsAnswer, TheFakeUnitsHostileKindsGiveNoAddressAndItsValidOneDoes) {
    const std::string question = labels(kUnitName);
    // Each hostile kind must build a message and each must be refused. The valid kind afterwards
    // makes sure the reader does not simply refuse everything.
    for (const auto& kind : HostileMdnsKinds()) {
        SCOPED_TRACE(kind);
        auto message = MdnsAnswerOfKind(kind, 0, question, kUnitAddress);
        ASSERT_TRUE(message);
        EXPECT_FALSE(server::FindAddress(*message, question));
    }
    auto valid = MdnsAnswerOfKind("valid", 0, question, kUnitAddress);
    ASSERT_TRUE(valid);
    EXPECT_EQ(server::FindAddress(*valid, question)->to_string(), kUnitAddress);
}

// Labels is the name with its pointers followed, ending in the zero byte. Next is the offset just
// after the name where it starts, which is past the first pointer taken, not where that pointer
// led. In "pointer back", "local" fills bytes 0–6, the unit's label 7–8 and the pointer 9–10, so
// Next is 11. Pointers must lead backward.
TEST(MdnsName, ReadsNamesWithinTheirLimits) {
    const std::string longLabel(63, 'a');
    std::string longest; // 255 bytes in wire form
    for (int i = 0; i < 3; ++i)
        longest += static_cast<char>(63) + longLabel;
    // Three 64-byte labels (192 bytes) plus a 61-byte label with its length byte and the root's
    // zero (63 bytes) make 255.
    longest += "\x3d" + std::string(61, 'b') + '\0';
    ASSERT_EQ(longest.size(), 255u);
    const struct {
        std::string what;
        std::string message;
        std::size_t offset;
        std::string labels; // empty: refused
        std::size_t next;
    } cases[] = {
        {"plain",
         "\x01"
         "a\x05local\0"s,
         0,
         "\x01"
         "a\x05local\0"s,
         9},
        {"root", "\0"s, 0, "\0"s, 1},
        {"pointer back", "\x05local\0\x01u"s + pointer(0), 7, "\x01u\x05local\0"s, 11},
        {"pointer to a pointer further back", "\x05local\0"s + pointer(0) + "\x01u"s + pointer(7),
         9, "\x01u\x05local\0"s, 13},
        {"pointer to a pointer further on", "\x01u"s + pointer(4) + pointer(0), 6, "", 0},
        {"255 bytes", longest, 0, longest, 255},
        {"256 bytes", "\x01x"s + longest, 0, "", 0},
        {"label past the end", "\x05loc"s, 0, "", 0},
        {"no end",
         "\x01"
         "a"s,
         0, "", 0},
        {"half a pointer",
         "\x01"
         "a\xC0"s,
         0, "", 0},
        {"offset past the end", "\0"s, 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = server::ReadName(c.message, c.offset);
        // A refused name compares as empty, so cases that expect empty labels expect refusal. Next
        // is checked only when a name was read.
        EXPECT_EQ(name ? name->Labels : "", c.labels);
        if (name) {
            EXPECT_EQ(name->Next, c.next);
        }
    }
}

} // namespace
