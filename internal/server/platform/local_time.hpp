#pragma once

#include <ctime>

namespace server {

/// `when` as the date and time in this computer's time zone.
std::tm LocalTime(std::time_t when);

} // namespace server
