/*
 * Drives a single loopback TCP connection with plain socket calls, so tests can send arbitrary
 * bytes and watch how the peer answers or closes. The constructor connects once, and Send,
 * Received, ReadUntilClosed and ClosedByPeer all work on that one socket. ReadUntilClosed and
 * ClosedByPeer set a 0.1 s receive timeout on it, which stays in force for later calls.
 */
#include "raw_connection.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Receives wait this long at most, so a read can watch its own time limit.
void waitAtMostATenthOfASecond(int fd) {
    timeval wait{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

} // namespace

std::string RPCRequestBytes(const std::string& body, bool keepAlive) {
    // Content-Length is the body's byte count. Without keepAlive, a Connection: close header asks
    // the server to close after answering.
    return "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           std::string(keepAlive ? "" : "Connection: close\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

RawConnection::RawConnection(unsigned short port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is recorded in connected_ rather than thrown.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection() {
    close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE. A
    // partial send counts as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::Received() {
    char buffer[4096];
    std::string received;
    // With MSG_DONTWAIT, this takes only what has already arrived and stops at the first empty
    // read, so the result may be empty.
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    return received;
}

std::string RawConnection::ReadUntilClosed(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    waitAtMostATenthOfASecond(fd_);
    std::string received;
    char buffer[4096];
    while (Clock::now() < until) {
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        // EAGAIN here means 0.1 s passed with no data, and the loop goes back to check its
        // deadline. End of stream or any other error stops the loop.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

bool RawConnection::ClosedByPeer() {
    char byte;
    waitAtMostATenthOfASecond(fd_);
    // MSG_PEEK leaves any byte in place for later reads. Data waiting, or 0.1 s of silence, both
    // give false.
    ssize_t n = recv(fd_, &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace testing_support
