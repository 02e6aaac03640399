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
    std::string challenge;
    std::uint32_t nonceCount = 0;
};

/// The last challenge each unit answered successfully, per address, user and password, so a
/// later call can answer it at once instead of first asking for a new one (RFC 7616 §3.3).
/// Kept in memory only, for the life of its io_context.
class ChallengeMemory : public ContextService<ChallengeMemory> {
  public:
    explicit ChallengeMemory(asio::execution_context& context);

    /// The challenge remembered for these credentials with its nonce count already raised for
    /// the use about to be made of it; nothing when none is remembered.
    std::optional<RememberedChallenge> NextUse(std::string_view address, std::string_view user,
                                               std::string_view password);
    /// Remembers `challenge` as answered once (nonce count 1).
    void Remember(std::string_view address, std::string_view user, std::string_view password,
                  std::string challenge);
    /// Forgets what is remembered for these credentials, if anything.
    void Forget(std::string_view address, std::string_view user, std::string_view password);

  private:
    void shutdown() override;

    std::map<std::string, RememberedChallenge, std::less<>> remembered_;
};

} // namespace server
