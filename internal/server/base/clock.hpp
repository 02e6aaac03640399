#pragma once

#include <chrono>

namespace server {

/// The clock of every time limit: steady, so that setting the computer's time moves none.
using Clock = std::chrono::steady_clock;

} // namespace server
