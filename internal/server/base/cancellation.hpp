#pragma once

#include "http_types.hpp"

namespace server {

/// Whether the calling coroutine has been told to stop (its client left, say). The stop reaches
/// only what was waiting when it came: a step begun after it would run unstopped, so a coroutine
/// that winds down without exceptions asks this before starting one.
inline asio::awaitable<bool> Cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace server
