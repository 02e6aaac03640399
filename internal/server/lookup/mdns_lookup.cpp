#include "name_lookup.hpp"

#include "mdns_answer.hpp"
#include "mdns_name.hpp"
#include "mdns_question.hpp"
#include "mdns_wire.hpp"

#include <base/cancellation.hpp>
#include <base/context_service.hpp>
#include <platform/network_interfaces.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace server {

namespace {

using udp = asio::ip::udp;
using asio::ip::address_v4;

// The question goes out this many times, a second apart (RFC 6762 §5.2 wants at least that
// between the first two), in case one is lost or the unit is busy.
constexpr int kQuestions = 3;
constexpr auto kQuestionInterval = std::chrono::seconds(1);
// Answers are read for this long after the last question: Windows lets unicast answers to a
// multicast question in for 3 s, and a unit that is there answers within milliseconds.
constexpr auto kAnswerWindow = std::chrono::seconds(3);
// RFC 6762 §11: sent with the largest hop limit, so responders can tell it came from the link.
constexpr int kMulticastHops = 255;
// Each search holds one socket, whatever the number of networks; these bound the searches and
// the work a host on the computer's networks can cause by sending answers, per question.
constexpr int kMaxSearches = 16;
constexpr int kMaxMessagesRead = 64;
constexpr std::string_view kLocalSuffix = ".local";
// Answers are read whole, whatever their size, and only then refused when over 9000 bytes: on
// Windows a datagram cut to a smaller buffer completes the receive twice (inline with
// WSAEMSGSIZE and again through the completion port), which ends the program.
constexpr std::size_t kLargestDatagram = 64 * 1024;

/// Searches under way on one io_context, so their number stays bounded.
class SearchCount : public ContextService<SearchCount> {
  public:
    explicit SearchCount(asio::execution_context& context) : ContextService(context) {}

    int underWay = 0;

  private:
    void shutdown() override {}
};

/// A search's place among those under way, given back when it ends.
class SearchSlot {
  public:
    explicit SearchSlot(const asio::any_io_executor& executor)
        : count_(SearchCount::Of(executor)), held_(count_.underWay < kMaxSearches) {
        if (held_)
            ++count_.underWay;
    }
    ~SearchSlot() {
        if (held_)
            --count_.underWay;
    }
    SearchSlot(const SearchSlot&) = delete;
    SearchSlot& operator=(const SearchSlot&) = delete;

    bool Held() const { return held_; }

  private:
    SearchCount& count_;
    bool held_;
};

/// One search: shared by the coroutine that asks and the one that reads answers, either of
/// which may end last.
struct Search {
    Search(const asio::any_io_executor& executor, std::string question, std::string labels,
           std::vector<InterfaceAddress> networks)
        : question(std::move(question)), labels(std::move(labels)), networks(std::move(networks)),
          socket(executor), wake(executor) {}

    std::string question;
    std::string labels;
    std::vector<InterfaceAddress> networks;
    udp::socket socket;
    std::string message;     // the one receive buffer
    asio::steady_timer wake; // cancelled when an answer is found
    std::optional<address_v4> found;
    bool asked = false;   // a question has left, which gave the socket its port
    bool reading = false; // answers are being read
    int readsLeft = 0;    // datagrams from the computer's networks still read for this question
};

// RFC 6762 §11: only answers from the local link count, lest a host elsewhere pose as the unit.
bool isOnLink(const address_v4& sender, const std::vector<InterfaceAddress>& networks) {
    return IsLinkLocal(sender) || IsOnNetworks(sender, networks);
}

// Windows asks the user whether to let a program through its firewall only when the program
// waits for traffic nobody asked for: a bound or listening port. It lets unicast answers to a
// multicast question from this computer in, for 3 s, on the port the question left from. So the
// socket is never bound, to 5353 or any other fixed port: the system picks its port on the
// first send, and answers are read only on it, within 3 s after each question. Elsewhere this is
// simply RFC 6762 §5.1's one-shot question, which responders answer by unicast to that port.
error_code openSocket(udp::socket& socket) {
    error_code error;
    socket.open(udp::v4(), error);
    if (!error)
        socket.set_option(asio::ip::multicast::hops(kMulticastHops), error);
    return error;
}

// The address each interface asks from, its first: the question goes out once on each link.
std::vector<address_v4> askingAddresses(const std::vector<InterfaceAddress>& networks) {
    std::set<std::string> interfaces;
    std::vector<address_v4> addresses;
    for (const auto& network : networks)
        if (network.Interface.empty() || interfaces.insert(network.Interface).second)
            addresses.push_back(network.Address);
    return addresses;
}

// Reads answers until the search ends or has read its fill for this question. Only datagrams
// from the computer's networks count, lest anyone elsewhere end the reading.
asio::awaitable<void> readAnswers(std::shared_ptr<Search> search) {
    search->message.resize(kLargestDatagram);
    while (!search->found && search->readsLeft > 0) {
        udp::endpoint sender;
        auto [error, size] = co_await search->socket.async_receive_from(
            asio::buffer(search->message), sender, kUseTuple);
        if (error == asio::error::operation_aborted || !search->socket.is_open())
            break;
        // Another failure (an ICMP error that Windows reports on the next receive) ends one
        // read, and counts, so that a lasting one cannot keep this loop turning.
        if (error) {
            --search->readsLeft;
            continue;
        }
        if (!sender.address().is_v4() || !isOnLink(sender.address().to_v4(), search->networks))
            continue;
        --search->readsLeft;
        // RFC 6762 §6: a response whose source port is not 5353 is silently ignored.
        if (sender.port() != mdns::kPort)
            continue;
        auto address =
            FindAddress(std::string_view(search->message).substr(0, size), search->labels);
        if (!address)
            continue;
        search->found = *address;
        search->wake.cancel();
    }
    search->reading = false;
}

// Sends the question on every network, choosing the interface before each send
// (IP_MULTICAST_IF), so one socket asks them all however many there are; then reads answers
// with a fresh fill. The first send gave the socket its port.
asio::awaitable<void> askOnEveryNetwork(const std::shared_ptr<Search>& search,
                                        const std::vector<address_v4>& from,
                                        const asio::any_io_executor& executor) {
    static const udp::endpoint group(asio::ip::make_address_v4(mdns::kGroupAddress), mdns::kPort);
    bool sent = false;
    for (const auto& local : from) {
        error_code error;
        search->socket.set_option(asio::ip::multicast::outbound_interface(local), error);
        if (error)
            continue; // gone since the list was read
        auto [sendError, size] =
            co_await search->socket.async_send_to(asio::buffer(search->question), group, kUseTuple);
        sent = sent || !sendError;
    }
    if (!sent)
        co_return;
    search->asked = true;
    search->readsLeft = kMaxMessagesRead;
    if (search->reading)
        co_return;
    search->reading = true;
    asio::co_spawn(executor, readAnswers(search), asio::detached);
}

// Asks a few times and waits, until an answer is found, the window after the last question
// closes or the caller is cancelled.
asio::awaitable<void> askAndWait(const std::shared_ptr<Search>& search,
                                 const asio::any_io_executor& executor) {
    const auto from = askingAddresses(search->networks);
    for (int asked = 1; asked <= kQuestions && !search->found; ++asked) {
        co_await askOnEveryNetwork(search, from, executor);
        search->wake.expires_after(asked < kQuestions ? kQuestionInterval : kAnswerWindow);
        // A stop that came while the question went out reached only the send: no wait after it.
        if (search->found || co_await Cancelled())
            break;
        co_await search->wake.async_wait(kUseTuple);
        if (co_await Cancelled())
            break;
    }
}

} // namespace

bool IsWellFormedName(std::string_view name) {
    return EncodeName(name).has_value();
}

bool IsMulticastName(std::string_view host) {
    if (host.ends_with('.'))
        host.remove_suffix(1);
    return host.size() > kLocalSuffix.size() &&
           beast::iequals(host.substr(host.size() - kLocalSuffix.size()), kLocalSuffix);
}

asio::awaitable<boost::system::result<tcp::resolver::results_type>>
LookUpMulticastName(const std::string& host, unsigned short port) {
    auto question = BuildAddressQuestion(host);
    auto labels = EncodeName(host);
    if (!question || !labels)
        co_return error_code(MulticastLookupError::InvalidName);
    auto executor = co_await asio::this_coro::executor;
    SearchSlot slot(executor);
    if (!slot.Held())
        co_return error_code(MulticastLookupError::TooManySearches);
    // Read afresh for every search: the computer moves between networks while the page is open.
    auto networks = ListInterfaceAddresses();
    if (!networks)
        co_return networks.error();

    auto search = std::make_shared<Search>(executor, std::move(*question), std::move(*labels),
                                           std::move(*networks));
    if (search->networks.empty())
        co_return error_code(MulticastLookupError::NoNetwork);
    if (auto error = openSocket(search->socket))
        co_return error;
    co_await askAndWait(search, executor);
    error_code ignored;
    search->socket.close(ignored);
    if (!search->asked)
        co_return error_code(MulticastLookupError::NoNetwork);
    if (!search->found)
        co_return error_code(MulticastLookupError::NoAnswer);
    const tcp::endpoint endpoint(*search->found, port);
    co_return tcp::resolver::results_type::create(endpoint, host, std::to_string(port));
}

} // namespace server
