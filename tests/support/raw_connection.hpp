#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace testing_support {

/// The bytes of a call to the relay as the page sends it, for a connection that sends its own.
std::string RPCRequestBytes(const std::string& body, bool keepAlive = false);

/// A plain TCP connection to the program on 127.0.0.1 that sends what it is told, when it is
/// told, and nothing more; closed when it goes.
class RawConnection {
  public:
    explicit RawConnection(unsigned short port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return connected_; }
    bool Send(std::string_view bytes);
    /// What has arrived so far, without waiting.
    std::string Received();
    /// Everything until the program closes its side or `timeout` passes.
    std::string ReadUntilClosed(std::chrono::milliseconds timeout);
    /// True once the program has closed its side.
    bool ClosedByPeer();

  private:
    int fd_;
    bool connected_ = false;
};

} // namespace testing_support
