#include "challenge_memory.hpp"

#include <platform/crypto.hpp>

namespace server {

namespace {

// A set-up talks to one unit, maybe a few; past this many, one is dropped to make room.
constexpr std::size_t kMaxRemembered = 64;

// The password enters the key only as a digest, so memory never holds it in the clear.
std::string keyOf(std::string_view address, std::string_view user, std::string_view password) {
    std::string key(address);
    key += '\n';
    key += Sha256Hex(std::string(user) + '\n' + std::string(password));
    return key;
}

} // namespace

ChallengeMemory::ChallengeMemory(asio::execution_context& context) : ContextService(context) {}

std::optional<RememberedChallenge> ChallengeMemory::NextUse(std::string_view address,
                                                            std::string_view user,
                                                            std::string_view password) {
    auto found = remembered_.find(keyOf(address, user, password));
    if (found == remembered_.end())
        return std::nullopt;
    ++found->second.nonceCount;
    return found->second;
}

void ChallengeMemory::Remember(std::string_view address, std::string_view user,
                               std::string_view password, std::string challenge) {
    std::string key = keyOf(address, user, password);
    if (!remembered_.contains(key) && remembered_.size() >= kMaxRemembered)
        remembered_.erase(remembered_.begin());
    remembered_[std::move(key)] = RememberedChallenge{std::move(challenge), 1};
}

void ChallengeMemory::Forget(std::string_view address, std::string_view user,
                             std::string_view password) {
    remembered_.erase(keyOf(address, user, password));
}

void ChallengeMemory::shutdown() {
    remembered_.clear();
}

} // namespace server
