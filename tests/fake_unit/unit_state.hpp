#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using HTTPRequest = http::request<http::string_body>;
using HTTPResponse = http::response<http::string_body>;
inline constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

/// How the fake unit behaves; every member has a JSON key of the same name.
struct Config {
    json::value name = "Living Room ATS"; // may be null, as on real units
    std::string id = "torvik-ats-a1b2c3";
    std::string password;              // empty: unprotected
    std::string algorithm = "SHA-256"; // in the challenge; empty leaves it out
    std::string qop = "auth";          // in the challenge; empty leaves it out
    json::value realm;                 // null: the device id
    bool open_device_info = false;     // real units answer it without a password
    int delay_ms = 0;
    int close_idle_ms = 0; // non-zero: an idle keep-alive connection is closed after this
    bool never_answer = false;
    int status = 0;   // non-zero: answer every call with this status...
    std::string body; // ...and this body
    std::string content_type = "application/json";
    int redirect_status = 0; // non-zero: answer calls to /rpc with this redirect
    std::string redirect_location;
    json::array sta_ips; // what WiFi.GetStatus reports, poll by poll ("0.0.0.0": refused)
    json::array scan_results;
    std::set<std::string> unsupported;  // methods answered with a "No handler" error
    std::set<std::string> failing;      // methods answered 503 with an empty body
    std::set<std::string> hanging;      // methods whose calls are never answered
    json::object answers;               // method -> {"status": n, "body": "..."}, sent as is
    json::array wifi_statuses;          // non-empty: WiFi.GetStatus results, poll by poll
    std::string fault;                  // a broken answer, see Misbehave...
    std::string raw_answer;             // ...for fault "raw": these bytes as the whole answer
    bool fault_when_authorized = false; // ...only to calls that carry an Authorization
    std::string challenge;              // non-empty: sent as the WWW-Authenticate value as it is
    // Nonces as firmware 2.0 keeps them: each lives this long or this many uses, then answers
    // stale=true; each challenge takes a slot, and past the slots the unit answers 429 for a
    // while and drops its oldest nonce.
    int nonce_life_ms = 3600 * 1000;
    int nonce_uses = 30000;
    int nonce_slots = 32;
    int throttle_ms = 2000;
    // Every challenge carries the same nonce (as one made from the time can), and the unit goes
    // on refusing any count it has seen with it, even after it gave the nonce out again.
    bool repeat_nonce = false;
    // Multicast DNS on the home network (with --mdns): the name it answers for (empty: its id,
    // as "<id>.local"), whether it stays silent (not there yet), how many questions it lets
    // pass first, and what it sends for each question, in order: "valid" or hostile kinds, each
    // sent from port 5353 of the home address or from "KIND@ADDRESS:PORT". The first question
    // it answers gets `mdns_first_answers` instead, when that is given.
    std::string mdns_name;
    bool mdns_silent = false;
    int mdns_skip = 0;
    std::vector<std::string> mdns_answers{"valid"};
    std::vector<std::string> mdns_first_answers;
};

/// The unit's configuration, log and answers.
class UnitState {
  public:
    /// Replaces the configuration with the one in `text` (JSON); returns a fault or "".
    std::string Configure(std::string_view text);
    const Config& Current() const { return config_; }
    void SetPort(unsigned short port) { port_ = port; }

    /// Logs `request`, received on the local address and port `local`.
    void Record(const HTTPRequest& request, const std::string& local);
    /// The requests received since the last call, as a JSON array.
    std::string TakeLog();

    /// What to send for a multicast DNS question for `labels` (wire form) from `source`: the
    /// answer kinds, none when the name is not the unit's or it keeps silent. Logs the question.
    std::vector<std::string> MdnsAnswerKinds(const std::string& labels, const std::string& source);
    /// The multicast DNS questions received since the last call, as a JSON array.
    std::string TakeMdnsLog();

    /// Writes a broken answer when the configuration asks for one; true when it did.
    asio::awaitable<bool> Misbehave(beast::tcp_stream& stream, const HTTPRequest& request);
    HTTPResponse Answer(const HTTPRequest& request);
    /// True when the configuration says calls of this request's method are never answered.
    bool Hangs(const HTTPRequest& request) const;

    /// Connections open now, besides the one asking.
    int OtherConnections() const { return connections_ - 1; }
    void Connected() { ++connections_; }
    void Disconnected() { --connections_; }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Refused, Stale, Authorized };
    struct NonceSlot {
        Clock::time_point issued;
        unsigned long lastCount = 0;
        int uses = 0;
    };

    Verdict authorize(const HTTPRequest& request);
    bool usable(NonceSlot& slot, const std::string& nc);
    HTTPResponse challenge(const HTTPRequest& request, bool stale);
    std::string newNonce();
    json::value result(const std::string& method, const json::value& params);

    Config config_;
    json::array log_;
    json::array mdnsLog_;
    int mdnsQuestions_ = 0;
    std::map<std::string, NonceSlot> nonces_;
    Clock::time_point throttledUntil_;
    int connections_ = 0;
    unsigned nonceCounter_ = 1694692867;
    std::size_t polls_ = 0;
    std::string joinedSsid_;     // the network WiFi.SetConfig last named, reported once connected
    bool ownNetworkOpen_ = true; // "ap.enable", as WiFi.SetConfig last set it
    unsigned short port_ = 0;
};

} // namespace fake
