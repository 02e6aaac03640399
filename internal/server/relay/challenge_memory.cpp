#include "challenge_memory.hpp"

#include "digest.hpp"

#include <platform/crypto.hpp>

#include <algorithm>

namespace server {

namespace {

// A set-up talks to one unit, maybe a few; past this many, one is dropped to make room.
constexpr std::size_t kMaxRemembered = 64;
// Each remembered challenge's nonce and a few being answered afresh; the least recently used
// count goes first.
constexpr std::size_t kMaxCounted = 2 * kMaxRemembered;

// The password enters the key only as a digest, so memory never holds it in the clear.
std::string keyOf(std::string_view endpoint, std::string_view user, std::string_view password) {
    std::string key(endpoint);
    key += '\n';
    key += Sha256Hex(std::string(user) + '\n' + std::string(password));
    return key;
}

} // namespace

ChallengeMemory::ChallengeMemory(asio::execution_context& context) : ContextService(context) {}

std::optional<RememberedChallenge> ChallengeMemory::NextUse(std::string_view endpoint,
                                                            std::string_view user,
                                                            std::string_view password) {
    auto found = remembered_.find(keyOf(endpoint, user, password));
    if (found == remembered_.end())
        return std::nullopt;
    return RememberedChallenge{found->second,
                               NextCount(endpoint, ExtractParam(found->second, "nonce"))};
}

std::uint32_t ChallengeMemory::NextCount(std::string_view endpoint, std::string_view nonce) {
    std::string key(endpoint);
    key += '\n';
    key += nonce;
    auto found = counts_.find(key);
    if (found == counts_.end()) {
        if (counts_.size() >= kMaxCounted)
            counts_.erase(
                std::min_element(counts_.begin(), counts_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                }));
        found = counts_.emplace(std::move(key), CountedNonce{}).first;
    }
    found->second.lastUse = ++uses_;
    return ++found->second.count;
}

void ChallengeMemory::Remember(std::string_view endpoint, std::string_view user,
                               std::string_view password, std::string challenge) {
    std::string key = keyOf(endpoint, user, password);
    if (!remembered_.contains(key) && remembered_.size() >= kMaxRemembered)
        remembered_.erase(remembered_.begin());
    remembered_[std::move(key)] = std::move(challenge);
}

void ChallengeMemory::Forget(std::string_view endpoint, std::string_view user,
                             std::string_view password) {
    remembered_.erase(keyOf(endpoint, user, password));
}

void ChallengeMemory::shutdown() {
    remembered_.clear();
    counts_.clear();
}

} // namespace server
