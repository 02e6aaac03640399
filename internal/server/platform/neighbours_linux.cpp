#include "neighbour_dump_linux.hpp"
#include "neighbours.hpp"

#include <cerrno>
#include <string>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace server {

namespace {

using boost::system::error_code;

// The kernel sends a dump in pieces of a page or two; a larger one is refused as cut short.
constexpr std::size_t kLargestDatagram = 64 * 1024;
// Enough pieces for a table of tens of thousands of entries; a reading never runs unbounded.
constexpr int kMaxDatagrams = 4096;
// The kernel answers within microseconds; this only keeps a broken socket from blocking forever.
constexpr timeval kReceiveLimit{1, 0};
constexpr std::uint32_t kSequence = 1;

error_code lastError() {
    return {errno, boost::system::system_category()};
}

/// A netlink socket, closed when it goes.
class RouteSocket {
  public:
    RouteSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~RouteSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

struct DumpRequest {
    nlmsghdr header;
    ndmsg entry;
};

error_code limitReceives(int fd) {
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReceiveLimit, sizeof(kReceiveLimit)) != 0)
        return lastError();
    return {};
}

error_code askForIPv4Neighbours(int fd) {
    DumpRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.entry.ndm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do
        sent = ::sendto(fd, &request, request.header.nlmsg_len, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return lastError();
    return {};
}

/// What one receive brought: the datagram's whole size, even when it did not fit, and whether
/// the kernel sent it.
struct Received {
    std::size_t size = 0;
    bool fromKernel = false;
};

boost::system::result<Received> receive(int fd, std::string& buffer) {
    sockaddr_nl sender{};
    socklen_t senderSize = sizeof(sender);
    ssize_t size = 0;
    do
        size = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                          reinterpret_cast<sockaddr*>(&sender), &senderSize);
    while (size < 0 && errno == EINTR);
    if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK
                   ? make_error_code(boost::system::errc::timed_out)
                   : lastError();
    return Received{static_cast<std::size_t>(size),
                    senderSize == sizeof(sender) && sender.nl_pid == 0};
}

} // namespace

boost::system::result<std::optional<MacAddress>>
FindNeighbour(const boost::asio::ip::address_v4& address) {
    RouteSocket socket;
    if (socket.fd() < 0)
        return lastError();
    if (auto error = limitReceives(socket.fd()))
        return error;
    if (auto error = askForIPv4Neighbours(socket.fd()))
        return error;
    NeighbourDump dump(address, kSequence);
    std::string buffer(kLargestDatagram, '\0');
    for (int read = 0; read < kMaxDatagrams; ++read) {
        auto received = receive(socket.fd(), buffer);
        if (!received)
            return received.error();
        if (received->size > buffer.size())
            return make_error_code(boost::system::errc::message_size);
        if (!received->fromKernel)
            continue;
        auto progress = dump.Read(std::string_view(buffer).substr(0, received->size));
        if (!progress)
            return progress.error();
        if (*progress == NeighbourDump::Progress::Ended)
            return dump.Found();
    }
    return make_error_code(boost::system::errc::value_too_large);
}

} // namespace server
