/*
 * Lets one call at a time hold each unit endpoint, queueing the rest in arrival order. An entry in
 * taken_ means the endpoint is held. Take returns a Turn at once when it creates that entry;
 * otherwise it queues a Waiting whose timer is both the deadline and the wake-up signal. passOn
 * runs whenever a held Turn is destroyed or assigned over, and hands the endpoint to the front
 * waiter that is still live, or erases the entry.
 */
#include "unit_turns.hpp"

#include <utility>

namespace server {

UnitTurns::Turn::Turn(UnitTurns& turns, std::string address)
    : turns_(&turns), address_(std::move(address)) {}

// The moved-from Turn keeps a null turns_, so only one destructor passes the turn on.
UnitTurns::Turn::Turn(Turn&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), address_(std::move(other.address_)) {}

UnitTurns::Turn& UnitTurns::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        // Assigning over a held turn gives that turn up first.
        if (turns_)
            turns_->passOn(address_);
        turns_ = std::exchange(other.turns_, nullptr);
        address_ = std::move(other.address_);
    }
    return *this;
}

UnitTurns::Turn::~Turn() {
    if (turns_)
        turns_->passOn(address_);
}

UnitTurns::UnitTurns(asio::execution_context& context) : ContextService(context) {}

asio::awaitable<std::optional<UnitTurns::Turn>> UnitTurns::Take(const std::string& address,
                                                                Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    auto [queue, isFree] = taken_.try_emplace(address);
    if (isFree)
        co_return Turn(*this, address);
    // passOn cancels this timer to wake the waiter early. The queue holds only a weak reference,
    // so a waiter whose coroutine is gone is skipped.
    auto waiting = std::make_shared<Waiting>(asio::steady_timer(executor, deadline));
    queue->second.waiting.push_back(waiting);
    co_await waiting->wakeUp.async_wait(kUseTuple);
    if (!waiting->granted)
        co_return std::nullopt; // its place in the queue lapses with it
    // Built before the deadline check, so returning without it still passes the turn on through
    // its destructor.
    Turn turn(*this, address);
    if (Clock::now() >= deadline)
        co_return std::nullopt; // granted as the deadline passed: the turn goes on at once
    co_return turn;
}

// The longest-waiting call that still waits gets the turn; with none, the unit is free.
void UnitTurns::passOn(const std::string& address) {
    auto queue = taken_.find(address);
    if (queue == taken_.end())
        return; // shut down meanwhile
    auto& waiting = queue->second.waiting;
    while (!waiting.empty()) {
        auto next = waiting.front().lock();
        waiting.pop_front();
        if (next && !next->granted) {
            next->granted = true;
            next->wakeUp.cancel();
            return;
        }
    }
    // With no live waiter, erasing the entry frees the unit, and the next Take gets it at once.
    taken_.erase(queue);
}

void UnitTurns::shutdown() {
    taken_.clear();
}

} // namespace server
