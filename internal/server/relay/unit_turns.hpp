#pragma once

#include <base/clock.hpp>
#include <base/context_service.hpp>
#include <base/http_types.hpp>

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace server {

/// Protected calls to one unit take turns, each after the one before has ended: so the nonce
/// counts they send reach the unit in the order they were counted (a unit refuses a count not
/// above one it has accepted), and calls that overlap share one challenge instead of each asking
/// for its own. Lives and dies with its io_context.
class UnitTurns : public ContextService<UnitTurns> {
  public:
    /// A unit's turn, held until destroyed; the next call waiting for the unit then has it.
    class Turn {
      public:
        Turn(UnitTurns& turns, std::string address);
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();

      private:
        UnitTurns* turns_;
        std::string address_;
    };

    explicit UnitTurns(asio::execution_context& context);

    /// The turn at the unit at `address` (its endpoint, never a name), once every call that asked
    /// before has ended; nothing when `deadline` passes first.
    asio::awaitable<std::optional<Turn>> Take(const std::string& address,
                                              Clock::time_point deadline);

  private:
    struct Waiting {
        explicit Waiting(asio::steady_timer timer) : wakeUp(std::move(timer)) {}
        asio::steady_timer wakeUp;
        bool granted = false;
    };
    struct Queue {
        std::deque<std::weak_ptr<Waiting>> waiting;
    };

    void passOn(const std::string& address);
    void shutdown() override;

    // Present while a call has the unit's turn; its queue holds the calls waiting for it.
    std::map<std::string, Queue, std::less<>> taken_;
};

} // namespace server
