/*
 * Local calendar fields via localtime_r; a failed call returns them zeroed.
 */
#include "local_time.hpp"

namespace server {

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

} // namespace server
