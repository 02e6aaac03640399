#include "neighbour_dump_linux.hpp"

#include <boost/endian/conversion.hpp>

#include <cstring>
#include <limits>
#include <vector>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace server {

namespace {

// Entries resolving, failed or unused hold no address that this computer has seen answer.
constexpr unsigned kIncomplete = NUD_INCOMPLETE | NUD_FAILED;
constexpr std::size_t kIPv4Size = 4;

using Progress = NeighbourDump::Progress;

// NLMSG_OK, with its comparison of the header's unsigned length against the bytes left made
// explicit (the macro's draws a sign warning): a whole header, and a length within what is left.
bool holdsWhole(const nlmsghdr* message, int remaining) {
    return remaining >= static_cast<int>(sizeof(nlmsghdr)) &&
           message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(remaining);
}

boost::system::error_code malformed() {
    return make_error_code(boost::system::errc::bad_message);
}

// The kernel reports a failure as a negative errno; one that cannot be negated is no errno.
boost::system::error_code kernelError(int negative) {
    if (negative == std::numeric_limits<int>::min())
        return malformed();
    return {-negative, boost::system::system_category()};
}

bool isUsable(const ndmsg& entry) {
    return entry.ndm_family == AF_INET && entry.ndm_state != NUD_NONE &&
           (entry.ndm_state & kIncomplete) == 0;
}

// The link-layer address of one RTM_NEWNEIGH message, when it is a complete entry for
// `wanted`. The message's length was checked to hold its ndmsg.
std::optional<MacAddress> completeAddressOf(const nlmsghdr& message, std::uint32_t wanted) {
    const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(&message));
    if (!isUsable(*entry))
        return std::nullopt;
    bool matches = false;
    std::optional<MacAddress> link;
    int length = static_cast<int>(NLMSG_PAYLOAD(&message, sizeof(ndmsg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) +
                                                           NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const std::size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == NDA_DST && size == kIPv4Size) {
            std::uint32_t destination = 0;
            std::memcpy(&destination, RTA_DATA(attribute), kIPv4Size);
            matches = destination == wanted;
        } else if (attribute->rta_type == NDA_LLADDR && size == MacAddress().size()) {
            link.emplace();
            std::memcpy(link->data(), RTA_DATA(attribute), link->size());
        }
    }
    return matches ? link : std::nullopt;
}

// NLMSG_DONE may carry the dump's outcome: a negative errno when it broke off.
boost::system::result<Progress> ended(const nlmsghdr& message) {
    if (message.nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
        int status = 0;
        std::memcpy(&status, NLMSG_DATA(&message), sizeof(status));
        if (status < 0)
            return kernelError(status);
    }
    return Progress::Ended;
}

// An NLMSG_ERROR message: the kernel's errno, or nothing for an acknowledgement.
boost::system::result<void> failed(const nlmsghdr& message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return malformed();
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(&message));
    if (error->error < 0)
        return kernelError(error->error);
    return {};
}

} // namespace

NeighbourDump::NeighbourDump(const boost::asio::ip::address_v4& address, std::uint32_t sequence)
    : address_(boost::endian::native_to_big(address.to_uint())), sequence_(sequence) {}

boost::system::result<Progress> NeighbourDump::Read(std::string_view datagram) {
    if (datagram.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return malformed();
    // The macros read the headers in place: a copy gives them the alignment they need.
    std::vector<nlmsghdr> aligned((datagram.size() + sizeof(nlmsghdr) - 1) / sizeof(nlmsghdr));
    if (!datagram.empty())
        std::memcpy(aligned.data(), datagram.data(), datagram.size());
    int remaining = static_cast<int>(datagram.size());
    for (const nlmsghdr* message = aligned.data(); holdsWhole(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_seq != sequence_)
            continue; // an answer to some other request
        switch (message->nlmsg_type) {
        case NLMSG_DONE:
            return ended(*message);
        case NLMSG_ERROR:
            if (auto outcome = failed(*message); !outcome)
                return outcome.error();
            continue;
        case NLMSG_OVERRUN:
            return malformed();
        case RTM_NEWNEIGH:
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
                return malformed();
            if (auto found = completeAddressOf(*message, address_))
                note(*found);
            continue;
        default:
            continue;
        }
    }
    // Bytes left over that hold no whole message: a header cut short or claiming too much.
    if (remaining > 0)
        return malformed();
    return Progress::More;
}

std::optional<MacAddress> NeighbourDump::Found() const {
    if (conflicting_)
        return std::nullopt;
    return found_;
}

void NeighbourDump::note(const MacAddress& found) {
    if (found_ && *found_ != found)
        conflicting_ = true;
    found_ = found;
}

} // namespace server
