/*
 * Raises the soft limit on open descriptors to the hard limit, and reports the soft limit, giving
 * the largest size_t when it cannot be read or is unlimited.
 */
#include "open_files.hpp"

#include <limits>

#include <sys/resource.h>

namespace server {

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit); // failure leaves the old limit, which still works
}

std::size_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace server
