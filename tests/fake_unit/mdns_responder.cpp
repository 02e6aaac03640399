#include "mdns_responder.hpp"

#include <mdns_answers.hpp>

#include <lookup/mdns_name.hpp>
#include <lookup/mdns_wire.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <charconv>
#include <memory>
#include <optional>

namespace fake {

namespace {

namespace mdns = server::mdns;
using udp = asio::ip::udp;

constexpr std::uint16_t kTypeAny = 255;

struct Question {
    std::uint16_t id = 0;
    std::string labels;
    std::uint16_t type = 0;
};

std::optional<Question> readQuestion(std::string_view message) {
    if (message.size() < mdns::kHeaderSize || (mdns::Read16(message, 2) & mdns::kFlagResponse) ||
        mdns::Read16(message, 4) == 0)
        return std::nullopt;
    auto name = server::ReadName(message, mdns::kHeaderSize);
    if (!name || name->Next + 4 > message.size())
        return std::nullopt;
    return Question{mdns::Read16(message, 0), std::move(name->Labels),
                    mdns::Read16(message, name->Next)};
}

// One answer kind as the configuration names it: "KIND" from the responder's own socket (port
// 5353, as real responders answer), or "KIND@ADDRESS:PORT" from that address and port, which a
// test uses to pose as a host elsewhere or as a program answering from another port.
struct Sending {
    std::string kind;
    std::optional<udp::endpoint> from;
};

Sending readSending(std::string_view named) {
    const auto at = named.find('@');
    const auto colon = named.rfind(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon < at)
        return {std::string(named), std::nullopt};
    boost::system::error_code error;
    auto address = asio::ip::make_address_v4(named.substr(at + 1, colon - at - 1), error);
    const std::string_view portText = named.substr(colon + 1);
    unsigned short port = 0;
    const auto [end, failure] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error || failure != std::errc() || end != portText.data() + portText.size())
        return {std::string(named), std::nullopt}; // an unknown kind: nothing is sent
    return {std::string(named.substr(0, at)), udp::endpoint(address, port)};
}

// Sends from a socket of its own, bound beside the responder's (both allow reuse) when the
// port is 5353.
asio::awaitable<void> sendFrom(const udp::endpoint& from, const std::string& answer,
                               const udp::endpoint& to) {
    udp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code error;
    socket.open(udp::v4(), error);
    if (!error)
        socket.set_option(udp::socket::reuse_address(true), error);
    if (!error)
        socket.bind(from, error);
    if (!error)
        co_await socket.async_send_to(asio::buffer(answer), to, kUseTuple);
}

asio::awaitable<void> answerQuestions(std::shared_ptr<udp::socket> socket, UnitState& state,
                                      std::string address) {
    std::string message(mdns::kMaxMessage, '\0');
    for (;;) {
        udp::endpoint sender;
        auto [error, size] =
            co_await socket->async_receive_from(asio::buffer(message), sender, kUseTuple);
        if (error == asio::error::operation_aborted)
            co_return;
        auto question =
            error ? std::nullopt : readQuestion(std::string_view(message).substr(0, size));
        if (!question || (question->type != mdns::kTypeA && question->type != kTypeAny))
            continue;
        const std::string source =
            sender.address().to_string() + ":" + std::to_string(sender.port());
        for (const auto& named : state.MdnsAnswerKinds(question->labels, source)) {
            const Sending sending = readSending(named);
            auto answer = testing_support::MdnsAnswerOfKind(sending.kind, question->id,
                                                            question->labels, address);
            if (answer && sending.from)
                co_await sendFrom(*sending.from, *answer, sender);
            else if (answer)
                co_await socket->async_send_to(asio::buffer(*answer), sender, kUseTuple);
        }
    }
}

} // namespace

std::string StartMdnsResponder(const asio::any_io_executor& executor, UnitState& state,
                               const asio::ip::address_v4& address) {
    auto socket = std::make_shared<udp::socket>(executor);
    boost::system::error_code error;
    socket->open(udp::v4(), error);
    if (!error)
        socket->set_option(udp::socket::reuse_address(true), error);
    if (!error)
        socket->bind(udp::endpoint(asio::ip::address_v4::any(), mdns::kPort), error);
    // Joined on the home network's interface only: questions on the unit's own network go
    // unanswered, as the test's picture of a unit wants.
    if (!error)
        socket->set_option(asio::ip::multicast::join_group(
                               asio::ip::make_address_v4(mdns::kGroupAddress), address),
                           error);
    if (error)
        return "multicast DNS on " + address.to_string() + ": " + error.message();
    asio::co_spawn(executor, answerQuestions(socket, state, address.to_string()), asio::detached);
    return {};
}

} // namespace fake
