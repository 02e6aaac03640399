// The reading of the kernel's neighbour table as netlink sends it (RTM_GETNEIGH dump): the entry
// of one address, complete ones only, and every length checked.
#include <platform/neighbour_dump_linux.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

using server::MacAddress;
using server::NeighbourDump;
using Progress = NeighbourDump::Progress;
using namespace std::string_literals; // the byte strings below hold zeros

constexpr std::uint32_t kSequence = 7;
const auto kUnit = boost::asio::ip::make_address_v4("198.51.100.71");
const std::string kUnitBytes = "\xC6\x33\x64\x47"s; // 198.51.100.71
const std::string kUnitMacBytes = "\x02\xA1\xB2\xC3\xD4\xE5"s;
const MacAddress kUnitMac = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};

// Copies the object representation of a header as the kernel would lay it out on this machine,
// padding included; the headers passed in are value-initialised with {}, so any padding bytes are
// zero.
template <class T> std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Rounds up to the netlink alignment of 4 bytes with zeros: a 10-byte attribute becomes 12, an
// already aligned 16-byte header stays 16.
std::string padded(std::string bytes) {
    bytes.resize(NLMSG_ALIGN(bytes.size()), '\0');
    return bytes;
}

// rta_len counts header and payload but not the padding after them: a 4-byte destination gives
// rta_len 8 in 8 bytes, a 6-byte link address rta_len 10 in 12 bytes, a 5-byte one rta_len 9, also
// in 12.
std::string attribute(unsigned short type, const std::string& payload) {
    rtattr header{};
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(payload.size()));
    header.rta_type = type;
    return padded(bytesOf(header) + payload);
}

// nlmsg_len is NLMSG_LENGTH, the 16-byte header plus the unpadded payload; NLM_F_MULTI marks it as
// one part of a dump answer, and the sequence lets a case send an answer to another request.
std::string message(unsigned short type, const std::string& payload,
                    std::uint32_t sequence = kSequence) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_MULTI;
    header.nlmsg_seq = sequence;
    return padded(bytesOf(header) + payload);
}

// The defaults make a complete entry for kUnit that the dump must find; each case changes one
// field, so its result shows the effect of that one difference. An empty destination or link
// leaves that attribute out altogether.
struct Entry {
    std::string destination = kUnitBytes;
    std::string link = kUnitMacBytes;
    unsigned short state = NUD_REACHABLE;
    unsigned char family = AF_INET;
    std::uint32_t sequence = kSequence;
};

// The cache-info attribute sits between the two the reader wants, so it must skip attributes it
// does not use; the link address comes last, which AttributesRunningPastTheirMessageAreNotRead
// relies on.
std::string neighbour(const Entry& entry) {
    ndmsg fixed{};
    fixed.ndm_family = entry.family;
    fixed.ndm_state = entry.state;
    fixed.ndm_ifindex = 2;
    std::string payload = padded(bytesOf(fixed));
    if (!entry.destination.empty())
        payload += attribute(NDA_DST, entry.destination);
    payload += attribute(NDA_CACHEINFO, std::string(16, '\0'));
    if (!entry.link.empty())
        payload += attribute(NDA_LLADDR, entry.link);
    return message(RTM_NEWNEIGH, payload, entry.sequence);
}

// A status of 0 ends the dump normally; a negative errno says the kernel broke it off.
std::string done(int status = 0) {
    return message(NLMSG_DONE, bytesOf(status));
}

// An error of 0 is an acknowledgement, which the reader passes over; a negative errno becomes an
// error whose value is the positive errno.
std::string kernelError(int error) {
    nlmsgerr payload{};
    payload.error = error;
    return message(NLMSG_ERROR, bytesOf(payload));
}

TEST(NeighbourDump, GivesTheLinkAddressOfACompleteEntryForTheAddress) {
    const struct {
        const char* what;
        Entry entry;
        bool found;
    } cases[] = {
        {"reachable", {}, true},
        {"stale", {.state = NUD_STALE}, true},
        {"delay", {.state = NUD_DELAY}, true},
        {"probe", {.state = NUD_PROBE}, true},
        {"permanent", {.state = NUD_PERMANENT}, true},
        {"incomplete", {.state = NUD_INCOMPLETE}, false},
        {"failed", {.state = NUD_FAILED}, false},
        {"none", {.state = NUD_NONE}, false},
        {"another address", {.destination = "\xC6\x33\x64\x48"s}, false},
        {"no address", {.destination = ""}, false},
        {"an address of 3 bytes", {.destination = "\xC6\x33\x64"s}, false},
        {"no link address", {.link = ""}, false},
        {"a link address of 8 bytes", {.link = kUnitMacBytes + "\x01\x02"s}, false},
        {"a link address of 5 bytes", {.link = kUnitMacBytes.substr(0, 5)}, false},
        {"another family", {.family = AF_INET6}, false},
        {"an answer to another request", {.sequence = kSequence + 1}, false},
    };
    // A fresh dump for each case, and every datagram closes with done(), so Read must report Ended
    // whether or not the entry counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NeighbourDump dump(kUnit, kSequence);
        auto progress = dump.Read(neighbour(c.entry) + done());
        ASSERT_TRUE(progress) << progress.error().message();
        EXPECT_EQ(*progress, Progress::Ended);
        EXPECT_EQ(dump.Found(), c.found ? std::optional(kUnitMac) : std::nullopt);
    }
}

TEST(NeighbourDump, ReadsOnAcrossDatagramsUntilTheEnd) {
    NeighbourDump dump(kUnit, kSequence);
    // No done() yet, so the dump asks for more; the first entry is for another address and the
    // second is the unit's.
    auto first = dump.Read(neighbour({.destination = "\xC0\x00\x02\x01"s}) + neighbour({}));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Progress::More);
    // This entry carries another sequence number, which the table above shows is not counted; the
    // answer from the first datagram stands.
    auto second = dump.Read(neighbour({.state = NUD_STALE, .sequence = 99}));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, Progress::More);
    auto last = dump.Read(done());
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, Progress::Ended);
    EXPECT_EQ(dump.Found(), kUnitMac);
}

// Two entries for the address with the same link address agree, whatever their states; a single
// differing one empties the answer even when it is outnumbered two to one.
TEST(NeighbourDump, TwoEntriesThatDisagreeGiveNothing) {
    NeighbourDump same(kUnit, kSequence);
    ASSERT_TRUE(same.Read(neighbour({}) + neighbour({.state = NUD_STALE}) + done()));
    EXPECT_EQ(same.Found(), kUnitMac);
    NeighbourDump differing(kUnit, kSequence);
    ASSERT_TRUE(differing.Read(neighbour({}) + neighbour({.link = "\x02\x00\x00\x00\x00\x01"s}) +
                               neighbour({}) + done()));
    EXPECT_EQ(differing.Found(), std::nullopt);
}

TEST(NeighbourDump, TheKernelsErrorsAreErrors) {
    const struct {
        const char* what;
        std::string datagram;
        int error;
    } cases[] = {
        {"an error message", kernelError(-EPERM), EPERM},
        {"an end that says the dump broke off", done(-EINTR), EINTR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NeighbourDump dump(kUnit, kSequence);
        // A complete matching entry comes first, yet the error still fails the whole read.
        auto progress = dump.Read(neighbour({}) + c.datagram);
        ASSERT_FALSE(progress);
        EXPECT_EQ(progress.error().value(), c.error);
    }
    NeighbourDump acknowledged(kUnit, kSequence);
    // The acknowledgement before the entry is passed over, and the entry after it still counts.
    auto progress = acknowledged.Read(kernelError(0) + neighbour({}) + done());
    ASSERT_TRUE(progress);
    EXPECT_EQ(acknowledged.Found(), kUnitMac);
}

TEST(NeighbourDump, MalformedDatagramsAreRefused) {
    const std::string entry = neighbour({});
    std::string tooLong = entry;
    tooLong[0] = static_cast<char>(entry.size() + 4); // nlmsg_len past the datagram
    std::string tooShort = entry;
    // Clears all four bytes of nlmsg_len before writing 8, so nothing of the old length remains; 8
    // is below the 16 bytes of nlmsghdr itself.
    std::memset(tooShort.data(), 0, 4);
    tooShort[0] = 8; // less than its own header
    // A header whose nlmsg_len of 20 covers just 4 payload bytes, fewer than the 12 of the ndmsg
    // that a neighbour message must hold.
    nlmsghdr bare{};
    bare.nlmsg_len = NLMSG_LENGTH(4);
    bare.nlmsg_type = RTM_NEWNEIGH;
    bare.nlmsg_seq = kSequence;
    const struct {
        const char* what;
        std::string datagram;
    } cases[] = {
        {"a header cut short", entry.substr(0, 10)},
        {"a message running past the end", tooLong},
        {"a length shorter than the header", tooShort},
        {"an entry shorter than its fixed part", bytesOf(bare) + std::string(4, '\0')},
        {"an error message without its body", message(NLMSG_ERROR, std::string(4, '\0'))},
        {"an overrun", message(NLMSG_OVERRUN, "")},
        {"an end whose status is no errno", done(std::numeric_limits<int>::min())},
        {"an error that is no errno", kernelError(std::numeric_limits<int>::min())},
    };
    // Each case must fail with bad_message rather than give a partial answer; the last two carry
    // INT_MIN, whose negation does not fit in an int and so names no errno.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NeighbourDump dump(kUnit, kSequence);
        auto progress = dump.Read(c.datagram);
        ASSERT_FALSE(progress);
        EXPECT_EQ(progress.error(), boost::system::errc::bad_message);
    }
}

TEST(NeighbourDump, AttributesRunningPastTheirMessageAreNotRead) {
    std::string entry = neighbour({});
    // The link address attribute is last: claim more bytes for it than the message holds.
    const std::size_t link = entry.size() - NLMSG_ALIGN(RTA_LENGTH(6));
    // rta_len becomes 18 where it was 10, past the message's end, while nlmsg_len is unchanged:
    // the datagram is still accepted, but the overrunning attribute is not read, so nothing is
    // found.
    entry[link] = static_cast<char>(RTA_LENGTH(6) + 8);
    NeighbourDump dump(kUnit, kSequence);
    auto progress = dump.Read(entry + done());
    ASSERT_TRUE(progress);
    EXPECT_EQ(dump.Found(), std::nullopt);
}

TEST(NeighbourDump, EveryCutOfAValidDatagramEndsInAnAnswerOrAnError) {
    const std::string whole = neighbour({}) + neighbour({.state = NUD_STALE}) + done();
    // Every prefix from 0 bytes to the whole datagram: a cut may give an error or ask for more,
    // but a dump that says it ended must give the right answer.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        NeighbourDump dump(kUnit, kSequence);
        auto progress = dump.Read(whole.substr(0, size));
        if (progress && *progress == Progress::Ended) {
            EXPECT_EQ(dump.Found(), kUnitMac) << size;
        }
    }
}

} // namespace
