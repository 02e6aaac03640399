/*
 * Holds the fake unit's configurable behaviour and turns each HTTP request into an answer.
 * Configure parses a JSON object into Config and resets the per-run state: poll count, mDNS
 * question count, joined network, nonces and throttle. Answer goes through redirect, digest
 * authentication with nonce bookkeeping, per-method failures and canned answers, then builds a
 * JSON-RPC envelope from result. Hangs and Misbehave let a connection stay silent or get broken
 * bytes instead of an answer. MdnsAnswerKinds decides separately what a multicast DNS question
 * gets, and TakeLog and TakeMdnsLog hand out and clear the two logs.
 */
#include "unit_state.hpp"

#include <lookup/mdns_name.hpp>
#include <platform/crypto.hpp>
#include <relay/digest.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include <charconv>
#include <map>

namespace fake {

namespace {

// Enough to show an unbounded buffer (the program itself needs a few MiB), little enough to send
// quickly.
constexpr int kEndlessLineMiB = 96;

// Returns the string under key, or fallback when the key is missing or holds a non-string; {"id":
// 5} with fallback "x" gives "x".
std::string text(const json::object& object, std::string_view key, const std::string& fallback) {
    auto it = object.find(key);
    return it != object.end() && it->value().is_string() ? std::string(it->value().get_string())
                                                         : fallback;
}

// Only values stored as int64 count, so 1.5 or "7" falls back; the result is narrowed to int by a
// cast.
int number(const json::object& object, std::string_view key, int fallback) {
    auto it = object.find(key);
    return it != object.end() && it->value().is_int64() ? static_cast<int>(it->value().get_int64())
                                                        : fallback;
}

// True only for a present boolean true; a missing key, the string "true" or the number 1 all give
// false.
bool flag(const json::object& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->value().is_bool() && it->value().get_bool();
}

// Parameters of an Authorization: Digest header, quoted or not.
std::map<std::string, std::string> digestParams(std::string_view header) {
    // Walks the header pair by pair: skips spaces and commas, takes the text up to '=' as the key,
    // then a quoted value up to the next quote or a bare value up to the next comma. 'Digest
    // username="admin", nc=00000001' gives username=admin and nc=00000001. A later duplicate key
    // overwrites an earlier one, and parsing stops at the first fragment with no '='.
    std::map<std::string, std::string> params;
    if (header.starts_with("Digest "))
        header.remove_prefix(7);
    while (!header.empty()) {
        while (!header.empty() && (header.front() == ' ' || header.front() == ','))
            header.remove_prefix(1);
        auto eq = header.find('=');
        if (eq == std::string_view::npos)
            break;
        std::string key(header.substr(0, eq));
        header.remove_prefix(eq + 1);
        std::string value;
        // A quoted value may contain commas; an unclosed quote takes the rest of the header.
        if (!header.empty() && header.front() == '"') {
            auto close = header.find('"', 1);
            value = std::string(header.substr(1, close - 1));
            header.remove_prefix(close == std::string_view::npos ? header.size() : close + 1);
        } else {
            // The comma is left in place and skipped by the loop at the top.
            auto end = header.find(',');
            value = std::string(header.substr(0, end));
            header.remove_prefix(end == std::string_view::npos ? header.size() : end);
        }
        params[key] = value;
    }
    return params;
}

// "unit.local" from its wire labels, for the log.
std::string dotted(std::string_view labels) {
    // Each label is a length byte followed by that many characters, and a zero byte ends the name,
    // so "\x04unit\x05local\x00" gives "unit.local". A length running past the end takes what
    // remains.
    std::string name;
    while (!labels.empty() && labels.front() != '\0') {
        const std::size_t length = static_cast<unsigned char>(labels.front());
        if (!name.empty())
            name += '.';
        name += labels.substr(1, length);
        labels.remove_prefix(std::min(labels.size(), 1 + length));
    }
    return name;
}

// Starts an RPC reply that echoes the request's id and names the unit's id as its source.
json::object envelope(const std::string& id, const json::value& frameId) {
    json::object answer;
    answer["id"] = frameId;
    answer["src"] = id;
    return answer;
}

} // namespace

// Builds a fresh Config from defaults, so any key left out returns to its default instead of
// keeping the previous setting, and keys of the wrong type are ignored the same way. A parse
// failure or a non-object returns the message and leaves the current configuration and state
// untouched.
std::string UnitState::Configure(std::string_view input) {
    boost::system::error_code error;
    json::value parsed = json::parse(input, error);
    if (error || !parsed.is_object())
        return "config must be a JSON object";
    const json::object& o = parsed.get_object();
    Config c;
    // name and realm are taken as any JSON value, so null can be set on purpose; a null realm
    // later means the id serves as realm.
    if (auto it = o.find("name"); it != o.end())
        c.name = it->value();
    c.id = text(o, "id", c.id);
    c.password = text(o, "password", c.password);
    c.algorithm = text(o, "algorithm", c.algorithm);
    c.qop = text(o, "qop", c.qop);
    if (auto it = o.find("realm"); it != o.end())
        c.realm = it->value();
    c.open_device_info = flag(o, "open_device_info");
    c.delay_ms = number(o, "delay_ms", 0);
    c.close_idle_ms = number(o, "close_idle_ms", 0);
    c.never_answer = flag(o, "never_answer");
    c.status = number(o, "status", 0);
    c.body = text(o, "body", "");
    c.content_type = text(o, "content_type", c.content_type);
    c.redirect_status = number(o, "redirect_status", 0);
    c.redirect_location = text(o, "redirect_location", "");
    if (auto it = o.find("sta_ips"); it != o.end() && it->value().is_array())
        c.sta_ips = it->value().get_array();
    if (auto it = o.find("scan_results"); it != o.end() && it->value().is_array())
        c.scan_results = it->value().get_array();
    // Each listed method name goes into its set; non-string entries are skipped and duplicates
    // collapse.
    for (auto [key, methods] : {std::pair{"unsupported", &c.unsupported},
                                std::pair{"failing", &c.failing}, std::pair{"hanging", &c.hanging}})
        if (auto it = o.find(key); it != o.end() && it->value().is_array())
            for (const auto& method : it->value().get_array())
                if (method.is_string())
                    methods->insert(std::string(method.get_string()));
    if (auto it = o.find("answers"); it != o.end() && it->value().is_object())
        c.answers = it->value().get_object();
    if (auto it = o.find("wifi_statuses"); it != o.end() && it->value().is_array())
        c.wifi_statuses = it->value().get_array();
    c.fault = text(o, "fault", "");
    c.raw_answer = text(o, "raw_answer", "");
    c.fault_when_authorized = flag(o, "fault_when_authorized");
    c.challenge = text(o, "challenge", "");
    c.nonce_life_ms = number(o, "nonce_life_ms", c.nonce_life_ms);
    c.nonce_uses = number(o, "nonce_uses", c.nonce_uses);
    c.nonce_slots = number(o, "nonce_slots", c.nonce_slots);
    c.throttle_ms = number(o, "throttle_ms", c.throttle_ms);
    c.repeat_nonce = flag(o, "repeat_nonce");
    c.mdns_name = text(o, "mdns_name", "");
    c.mdns_silent = flag(o, "mdns_silent");
    c.mdns_skip = number(o, "mdns_skip", 0);
    for (auto [key, kinds] : {std::pair{"mdns_answers", &c.mdns_answers},
                              std::pair{"mdns_first_answers", &c.mdns_first_answers}})
        if (auto it = o.find(key); it != o.end() && it->value().is_array()) {
            // A given array replaces the default list entirely, so an empty array means no answers
            // at all.
            kinds->clear();
            for (const auto& kind : it->value().get_array())
                if (kind.is_string())
                    kinds->emplace_back(kind.get_string());
        }
    // The counters and nonce table return to their start along with the configuration, while log_,
    // mdnsLog_, connections_ and nonceCounter_ are kept.
    config_ = std::move(c);
    polls_ = 0;
    mdnsQuestions_ = 0;
    joinedSsid_.clear();
    ownNetworkOpen_ = true;
    nonces_.clear(); // as if freshly started
    throttledUntil_ = {};
    return {};
}

// Header names are lowercased so the log can be searched without regard to how the client spelled
// them; a repeated header keeps only its last value.
void UnitState::Record(const HTTPRequest& request, const std::string& local) {
    json::object entry;
    entry["local"] = local;
    entry["method"] = std::string(request.method_string());
    entry["target"] = std::string(request.target());
    json::object headers;
    for (const auto& field : request) {
        std::string name(field.name_string());
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        headers[name] = std::string(field.value());
    }
    entry["headers"] = std::move(headers);
    entry["body"] = request.body();
    log_.push_back(std::move(entry));
}

// An empty log serialises as "[]".
std::string UnitState::TakeLog() {
    std::string out = json::serialize(log_);
    log_.clear();
    return out;
}

std::vector<std::string> UnitState::MdnsAnswerKinds(const std::string& labels,
                                                    const std::string& source) {
    // The name defaults to the id, so id "abc" answers for "abc.local".
    const std::string name = config_.mdns_name.empty() ? config_.id : config_.mdns_name;
    const auto own = server::EncodeName(name + ".local");
    const bool mine = own && server::SameName(labels, *own);
    const bool heard = mine && !config_.mdns_silent;
    // Only questions for the unit's own name while it is not silent are counted. With mdns_skip 2
    // the first two (before 0 and 1) go unanswered and answers start from the third.
    const int before = heard ? mdnsQuestions_++ : 0;
    const bool answered = heard && before >= config_.mdns_skip;
    // Every question is logged with whether it was answered, including those for foreign names and
    // those skipped.
    mdnsLog_.push_back({{"name", dotted(labels)}, {"source", source}, {"answered", answered}});
    if (!answered)
        return {};
    // before equals mdns_skip only on the first answered question, which gets the first-answer
    // list when one is configured.
    if (before == config_.mdns_skip && !config_.mdns_first_answers.empty())
        return config_.mdns_first_answers;
    return config_.mdns_answers;
}

std::string UnitState::TakeMdnsLog() {
    std::string out = json::serialize(mdnsLog_);
    mdnsLog_.clear();
    return out;
}

// A nonce serves while young and little used, each use with a higher count than the last.
bool UnitState::usable(NonceSlot& slot, const std::string& nc) {
    // With qop set, nc must be exactly eight hexadecimal digits and strictly greater than the
    // slot's last accepted count. After 00000002, another 00000002 or 00000001 is refused and
    // 00000003 is taken. The count advances only on success.
    if (config_.qop.empty())
        return true; // no counts without qop
    unsigned long count = 0;
    auto [end, error] = std::from_chars(nc.data(), nc.data() + nc.size(), count, 16);
    if (error != std::errc() || end != nc.data() + nc.size() || nc.size() != 8 ||
        count <= slot.lastCount)
        return false;
    slot.lastCount = count;
    return true;
}

// Refused when the header is absent, when username, realm, uri or nonce do not match, when the
// nonce is unknown, or when the response hash differs. Age and use count are looked at only after
// a correct hash, and nc only after those, so a wrong password never consumes a use.
UnitState::Verdict UnitState::authorize(const HTTPRequest& request) {
    auto header = request.find(http::field::authorization);
    if (header == request.end())
        return Verdict::Refused;
    auto params = digestParams(header->value());
    const std::string realm =
        config_.realm.is_string() ? std::string(config_.realm.get_string()) : config_.id;
    // params is a map, so operator[] on a missing key inserts and returns an empty string instead
    // of failing.
    auto slot = nonces_.find(params["nonce"]);
    if (params["username"] != "admin" || params["realm"] != realm || slot == nonces_.end() ||
        params["uri"] != request.target())
        return Verdict::Refused;
    std::string upper = config_.algorithm;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Any algorithm containing MD5 in any case picks server::Md5Hex; everything else, an empty
    // algorithm included, picks server::Sha256Hex.
    auto H = upper.find("MD5") != std::string::npos ? server::Md5Hex : server::Sha256Hex;
    const std::string ha1 = H("admin:" + realm + ":" + config_.password);
    const std::string ha2 = H(std::string(request.method_string()) + ":" + params["uri"]);
    std::string expected;
    // With qop the expected response is H(HA1:nonce:nc:cnonce:auth:HA2); without it
    // H(HA1:nonce:HA2).
    if (!config_.qop.empty()) {
        if (params["qop"] != "auth" || params["nc"].empty() || params["cnonce"].empty())
            return Verdict::Refused;
        expected = H(ha1 + ":" + params["nonce"] + ":" + params["nc"] + ":" + params["cnonce"] +
                     ":auth:" + ha2);
    } else {
        expected = H(ha1 + ":" + params["nonce"] + ":" + ha2);
    }
    if (params["response"] != expected)
        return Verdict::Refused;
    // uses is incremented here, so with nonce_uses 3 the first three correct requests pass and the
    // fourth is Stale. A stale nonce is dropped unless repeat_nonce keeps it.
    if (Clock::now() - slot->second.issued >= std::chrono::milliseconds(config_.nonce_life_ms) ||
        ++slot->second.uses > config_.nonce_uses) {
        if (!config_.repeat_nonce)
            nonces_.erase(slot);
        return Verdict::Stale;
    }
    // The nc check comes last, so a replayed count is Refused, getting a challenge without stale,
    // even though the use was counted.
    return usable(slot->second, params["nc"]) ? Verdict::Authorized : Verdict::Refused;
}

// Base64, as firmware 2.0 writes its nonces (so they may end in '=').
std::string UnitState::newNonce() {
    // Encodes the decimal text of a counter that grows with each call, so no nonce repeats within
    // a run; a ten-digit seed such as "1234567890" encodes to 16 characters ending in "==".
    const std::string seed = std::to_string(nonceCounter_++);
    std::string nonce(beast::detail::base64::encoded_size(seed.size()), '\0');
    // encoded_size gives the padded length up front, and encode returns the count actually
    // written, which the resize keeps.
    nonce.resize(beast::detail::base64::encode(nonce.data(), seed.data(), seed.size()));
    return nonce;
}

// What real units send: 401, an empty body, Connection: close and the Digest challenge; 429
// while their nonce slots are all taken.
HTTPResponse UnitState::challenge(const HTTPRequest& request, bool stale) {
    // Without repeat_nonce each challenge expires old nonces, then either issues a new nonce in a
    // free slot or, when all nonce_slots are taken, drops the oldest, starts the throttle window
    // and answers 429 with no challenge. With repeat_nonce the counter is not advanced, so every
    // challenge reuses one nonce and never reaches the slot limit.
    const auto now = Clock::now();
    std::string nonce;
    if (config_.repeat_nonce) {
        // The same nonce afresh: young and unused again, but its counts remembered.
        nonce = std::to_string(nonceCounter_);
        // operator[] creates the slot the first time; after that only its age and use count are
        // reset.
        NonceSlot& slot = nonces_[nonce];
        slot.issued = now;
        slot.uses = 0;
    }
    // Expired nonces are purged before the slots are counted, so a nonce past nonce_life_ms frees
    // its slot; a repeated nonce was just refreshed and survives this.
    std::erase_if(nonces_, [&](const auto& entry) {
        return now - entry.second.issued >= std::chrono::milliseconds(config_.nonce_life_ms);
    });
    // With 32 slots all young, the next challenge gets 429 and frees the oldest, leaving 31, so
    // the first challenge after the throttle ends gets a nonce again.
    if (nonce.empty() && nonces_.size() >= static_cast<std::size_t>(config_.nonce_slots)) {
        auto oldest = std::min_element(nonces_.begin(), nonces_.end(), [](auto& a, auto& b) {
            return a.second.issued < b.second.issued;
        });
        nonces_.erase(oldest);
        throttledUntil_ = now + std::chrono::milliseconds(config_.throttle_ms);
        // This 429 carries neither WWW-Authenticate nor Connection: close.
        return HTTPResponse{http::status::too_many_requests, request.version()};
    }
    if (nonce.empty()) {
        nonce = newNonce();
        nonces_[nonce] = NonceSlot{now};
    }
    const std::string realm =
        config_.realm.is_string() ? std::string(config_.realm.get_string()) : config_.id;
    // Gives for example: Digest qop="auth", realm="abc", nonce="...", algorithm=SHA-256, with
    // stale=true appended for an expired nonce; the algorithm is unquoted.
    std::string value = "Digest ";
    if (!config_.qop.empty())
        value += "qop=\"" + config_.qop + "\", ";
    value += "realm=\"" + realm + "\", nonce=\"" + nonce + "\"";
    if (!config_.algorithm.empty())
        value += ", algorithm=" + config_.algorithm;
    if (stale)
        value += ", stale=true";
    // A configured challenge replaces the whole value, stale included, but the nonce slot above is
    // still taken.
    if (!config_.challenge.empty())
        value = config_.challenge;
    HTTPResponse response{http::status::unauthorized, request.version()};
    response.set(http::field::www_authenticate, value);
    response.set(http::field::connection, "close");
    return response;
}

// Returns the result member for the methods the fake knows and null for any other, which Answer
// turns into a "No handler" error. The setters change the state that later GetStatus, GetConfig
// and GetDeviceInfo calls report.
json::value UnitState::result(const std::string& method, const json::value& params) {
    boost::system::error_code error; // a missing member is simply not there
    if (method == "Shelly.GetDeviceInfo")
        return {
            {"name", config_.name},
            {"id", config_.id},
            {"mac", "02A1B2C3D4E5"},
            {"slot", 0},
            {"model", "TA-1"},
            {"gen", 3},
            {"fw_id", "20260701-000000/1.7.1-gtest"},
            {"ver", "1.7.1"},
            {"app", "ATS"},
            {"auth_en", !config_.password.empty()},
            {"auth_domain", config_.password.empty() ? json::value() : json::value(config_.id)}};
    // Only a string ssid and a boolean ap.enable are taken; other params are accepted and ignored.
    if (method == "WiFi.SetConfig") {
        if (const auto* ssid = params.find_pointer("/config/sta/ssid", error);
            ssid && ssid->is_string())
            joinedSsid_ = std::string(ssid->get_string());
        if (const auto* open = params.find_pointer("/config/ap/enable", error);
            open && open->is_bool())
            ownNetworkOpen_ = open->get_bool();
        return {{"restart_required", false}};
    }
    if (method == "Sys.SetConfig") {
        // Any JSON value is stored as the name, null included, and device info reports it from
        // then on.
        if (const auto* name = params.find_pointer("/config/device/name", error); name)
            config_.name = *name;
        return {{"restart_required", false}};
    }
    // wifi_statuses takes precedence over sta_ips. Each poll returns the next entry and the last
    // one repeats, so ["a","b"] gives a, b, b and so on.
    if (method == "WiFi.GetStatus" && !config_.wifi_statuses.empty())
        return config_.wifi_statuses[std::min(polls_++, config_.wifi_statuses.size() - 1)];
    if (method == "WiFi.GetStatus") {
        json::value ip;
        if (!config_.sta_ips.empty())
            ip = config_.sta_ips[std::min(polls_, config_.sta_ips.size() - 1)];
        ++polls_;
        // "0.0.0.0" in the list stands for a join the router refused (a wrong password, a
        // network out of reach), which units report as disconnected; null for a unit still
        // being let in.
        bool refused = ip.is_string() && ip.get_string() == "0.0.0.0";
        // A null entry or an empty list reports "connecting" with a null ssid. Any other string
        // reports "got ip" with the joined network, or "HomeNet" when WiFi.SetConfig never named
        // one.
        bool connected = ip.is_string() && !refused;
        return {{"sta_ip", ip},
                {"status", connected ? "got ip"
                           : refused ? "disconnected"
                                     : "connecting"},
                {"ssid", connected ? json::value(joinedSsid_.empty() ? "HomeNet" : joinedSsid_)
                                   : json::value()},
                {"rssi", -58}};
    }
    if (method == "WiFi.Scan")
        return {{"results", config_.scan_results}};
    // The station side is reported unconfigured every time, while the unit's own network shows the
    // ap.enable value WiFi.SetConfig last set.
    if (method == "WiFi.GetConfig")
        return {{"sta", {{"ssid", nullptr}, {"is_open", true}, {"enable", false}}},
                {"ap", {{"ssid", "TORVIK-ATS"}, {"is_open", false}, {"enable", ownNetworkOpen_}}}};
    return nullptr;
}

// Checks run in a fixed order, and the first that applies ends the answer: redirect for /rpc,
// throttle, digest authentication, failing methods, canned answers, the status override, then the
// RPC envelope. Because authentication comes first, a protected unit challenges even calls
// configured to fail.
HTTPResponse UnitState::Answer(const HTTPRequest& request) {
    // Only the target /rpc is redirected, before the body is parsed, and the redirect carries no
    // body.
    if (config_.redirect_status != 0 && request.target() == "/rpc") {
        HTTPResponse response{static_cast<http::status>(config_.redirect_status),
                              request.version()};
        response.set(http::field::location, config_.redirect_location);
        return response;
    }

    boost::system::error_code error;
    // A body that is not a JSON object leaves method empty and the id 0; it is still authenticated
    // and then gets a "No handler" error unless an override applies.
    json::value frame = json::parse(request.body(), error);
    std::string method;
    json::value frameId = 0;
    json::value params;
    if (!error && frame.is_object()) {
        const json::object& f = frame.get_object();
        method = text(f, "method", "");
        if (auto it = f.find("id"); it != f.end())
            frameId = it->value();
        if (auto it = f.find("params"); it != f.end())
            params = it->value();
    }

    // With open_device_info the device-info call skips both the throttle and authentication.
    bool needsAuth = !config_.password.empty() &&
                     !(config_.open_device_info && method == "Shelly.GetDeviceInfo");
    // While throttled, protected calls get 429 without their Authorization being checked.
    if (needsAuth && Clock::now() < throttledUntil_)
        return HTTPResponse{http::status::too_many_requests, request.version()};
    if (needsAuth) {
        Verdict verdict = authorize(request);
        if (verdict != Verdict::Authorized)
            return challenge(request, verdict == Verdict::Stale);
    }

    HTTPResponse response{http::status::ok, request.version()};
    if (config_.failing.contains(method)) {
        response.result(http::status::service_unavailable);
        return response;
    }
    if (auto it = config_.answers.find(method);
        it != config_.answers.end() && it->value().is_object()) {
        const json::object& canned = it->value().get_object();
        // A canned entry's status defaults to 200 and its body to empty; the content type is JSON
        // whatever the body.
        response.result(number(canned, "status", 200));
        response.set(http::field::content_type, "application/json");
        response.body() = text(canned, "body", "");
        return response;
    }
    if (config_.status != 0) {
        // The status override catches every method not handled above and sends the configured
        // content type and body.
        response.result(config_.status);
        response.set(http::field::content_type, config_.content_type);
        response.body() = config_.body;
        return response;
    }
    response.set(http::field::content_type, "application/json");
    json::object answer = envelope(config_.id, frameId);
    // An unsupported method skips result, so it gets the same error body as an unknown method,
    // still with HTTP 200.
    json::value value = config_.unsupported.contains(method) ? nullptr : result(method, params);
    if (value.is_null())
        answer["error"] = {{"code", 404}, {"message", "No handler for " + method}};
    else
        answer["result"] = std::move(value);
    response.body() = json::serialize(answer);
    return response;
}

// Parses the body on its own, so a body that is not a JSON object never hangs.
bool UnitState::Hangs(const HTTPRequest& request) const {
    boost::system::error_code error;
    json::value frame = json::parse(request.body(), error);
    return !error && frame.is_object() &&
           config_.hanging.contains(text(frame.get_object(), "method", ""));
}

// Broken answers for the relay's fault handling. Each returns true once it has written.
asio::awaitable<bool> UnitState::Misbehave(beast::tcp_stream& stream, const HTTPRequest& request) {
    // Returns false without writing when no fault is set, when fault_when_authorized is set and
    // the request lacks an Authorization header, or when the fault name is unknown.
    const std::string& fault = config_.fault;
    if (fault.empty() || (config_.fault_when_authorized &&
                          request.find(http::field::authorization) == request.end()))
        co_return false;
    // write takes the bytes by value so they stay alive across the asynchronous write; its error
    // is discarded.
    auto write = [&stream](std::string bytes) -> asio::awaitable<void> {
        co_await asio::async_write(stream, asio::buffer(bytes), kUseTuple);
    };
    if (fault == "garbage") {
        co_await write("this is not HTTP at all\r\n\r\n");
    } else if (fault == "close") {
        // nothing written: the connection closes at once
    } else if (fault == "close_mid_body") {
        // Promises 100 bytes but sends 11 before the shutdown below, so the reader sees the stream
        // end mid-body.
        co_await write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                       "Content-Length: 100\r\n\r\n{\"partial\":");
    } else if (fault == "bad_length") {
        co_await write("HTTP/1.1 200 OK\r\nContent-Length: banana\r\n\r\n{}");
    } else if (fault == "interim") {
        // Two informational responses precede the real 200, whose 11-byte body {"ok":true} matches
        // its Content-Length.
        co_await write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
                       "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
    } else if (fault == "huge_length") {
        // The length is past the 32-bit range, while only two bytes follow.
        co_await write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n{}");
    } else if (fault == "drip_body") {
        // Sends one byte every 50 ms toward a 1000000-byte body, which would take about 14 hours,
        // until a write fails.
        co_await write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        asio::steady_timer pace(stream.get_executor());
        for (;;) {
            pace.expires_after(std::chrono::milliseconds(50));
            co_await pace.async_wait(kUseTuple);
            auto [error, n] = co_await asio::async_write(stream, asio::buffer("x", 1), kUseTuple);
            if (error)
                break;
        }
    } else if (fault == "raw") {
        co_await write(config_.raw_answer);
    } else if (fault == "endless_trailer" || fault == "endless_chunk_line") {
        // A chunk line or trailer line that never ends, up to an amount no buffer should hold.
        co_await write(fault == "endless_trailer"
                           ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "2\r\n{}\r\n0\r\nX-Trailer: "
                           : "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "2\r\n{}\r\n1;");
        // Writes up to kEndlessLineMiB one-MiB blocks, stopping early when a write fails.
        const std::string filler(1024 * 1024, 'y');
        for (int mebibytes = 0; mebibytes < kEndlessLineMiB; ++mebibytes) {
            auto [error, n] = co_await asio::async_write(stream, asio::buffer(filler), kUseTuple);
            if (error)
                break;
        }
    } else if (fault == "endless_body" || fault == "endless_headers") {
        // Without a Content-Length the 200 body runs until close, while endless_headers leaves the
        // header block open and keeps adding 1012-byte header lines. Both write without pause
        // until a write fails.
        co_await write(fault == "endless_body" ? "HTTP/1.1 200 OK\r\n\r\n" : "HTTP/1.1 200 OK\r\n");
        asio::steady_timer pace(stream.get_executor());
        std::string chunk(64 * 1024, 'x');
        if (fault == "endless_headers")
            chunk = "X-Filler: " + std::string(1000, 'y') + "\r\n";
        for (;;) {
            auto [error, n] = co_await asio::async_write(stream, asio::buffer(chunk), kUseTuple);
            if (error)
                break;
        }
    } else {
        co_return false;
    }
    boost::system::error_code ignored;
    // Shutting down both directions makes the reader see end of stream right after the broken
    // bytes; for "close" this is the only thing that happens. A shutdown error is ignored.
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return true;
}

} // namespace fake
