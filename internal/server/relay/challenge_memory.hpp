#pragma once

#include <base/context_service.hpp>
#include <base/http_types.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace server {

/// A Digest challenge answered once, and how many times its nonce has been used since.
struct RememberedChallenge {
    std::string Challenge;
    std::uint32_t NonceCount = 0;
};

/// The last challenge each unit answered successfully, per endpoint (the address and port a call
/// resolved its host to, never a name), user and password, so a later call can answer it at once
/// instead of first asking for a new one (RFC 7616 §3.3); and the last nonce count sent with each
/// nonce to each endpoint. Kept in memory only, for the life of its io_context.
class ChallengeMemory : public ContextService<ChallengeMemory> {
  public:
    explicit ChallengeMemory(asio::execution_context& context);

    /// The challenge remembered for these credentials with its nonce count already raised for
    /// the use about to be made of it; nothing when none is remembered.
    std::optional<RememberedChallenge> NextUse(std::string_view endpoint, std::string_view user,
                                               std::string_view password);
    /// The count for the next use of `nonce` at `endpoint`: one above any sent with it there
    /// before, 1 for a new one. A unit may give the same nonce again (one made from the time,
    /// say), and refuses a count it has seen; so the count goes on rising, whichever challenge or
    /// call brought the nonce. Another unit giving the same nonce counts from 1 on its own.
    std::uint32_t NextCount(std::string_view endpoint, std::string_view nonce);
    /// Remembers `challenge` as answered.
    void Remember(std::string_view endpoint, std::string_view user, std::string_view password,
                  std::string challenge);
    /// Forgets what is remembered for these credentials, if anything.
    void Forget(std::string_view endpoint, std::string_view user, std::string_view password);

  private:
    void shutdown() override;

    struct CountedNonce {
        std::uint32_t count = 0;
        std::uint64_t lastUse = 0;
    };

    std::map<std::string, std::string, std::less<>> remembered_;
    std::map<std::string, CountedNonce, std::less<>> counts_;
    std::uint64_t uses_ = 0;
};

} // namespace server
