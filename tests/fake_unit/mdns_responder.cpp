#include "mdns_responder.hpp"

#include <mdns_answers.hpp>

#include <exchange/mdns_name.hpp>
#include <exchange/mdns_wire.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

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
        for (const auto& kind : state.MdnsAnswerKinds(question->labels, source)) {
            auto answer =
                testing_support::MdnsAnswerOfKind(kind, question->id, question->labels, address);
            if (answer)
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
