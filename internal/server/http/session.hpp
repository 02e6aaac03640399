#pragma once

#include <base/deadline.hpp>
#include <base/http_types.hpp>
#include <base/result.hpp>

#include <list>
#include <memory>
#include <optional>

namespace server {

class Server;

/// One client connection: reads requests within the read limit, answers each through the
/// server's handler within the write limit, and loops while keep-alive holds.
class Session {
  public:
    Session(std::shared_ptr<Server> server, tcp::socket socket);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    asio::awaitable<void> Run();

    /// Closes the connection when it waits for a new request with nothing of it received yet.
    void CloseIfIdle();

  private:
    enum class ReadOutcome { Complete, Closed, Refused };
    enum class ReadPart { Header, Body };

    asio::awaitable<void> serve();
    asio::awaitable<bool> waitForFirstByte();
    asio::awaitable<ReadOutcome> readRequest(HTTPRequest& request,
                                             std::chrono::steady_clock::time_point& headerEnd);
    asio::awaitable<ReadOutcome> giveUp(const error_code& error, ReadPart part);
    asio::awaitable<void> refuse(http::status status, std::string_view why);
    asio::awaitable<void> drainBeforeClose();
    asio::awaitable<bool> answer(HTTPRequest request, Clock::time_point answerBy);
    asio::awaitable<std::optional<Result<HTTPResponse>>>
    handleWhileClientStays(const IncomingRequest& call);
    asio::awaitable<Result<HTTPResponse>> handle(const IncomingRequest& call);
    void close();

    std::shared_ptr<Server> server_;
    tcp::socket socket_;
    Deadline deadline_;
    beast::flat_buffer buffer_;
    std::list<Session*>::iterator registration_;
    unsigned short localPort_ = 0;
    bool idle_ = false;
};

/// Serves one accepted connection until it closes.
asio::awaitable<void> RunSession(std::shared_ptr<Server> server, tcp::socket socket);

} // namespace server
