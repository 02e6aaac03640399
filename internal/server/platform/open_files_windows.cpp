#include "open_files.hpp"

#include <limits>

namespace server {

// Windows sets no per-process limit on sockets that needs raising.
void RaiseOpenFileLimit() {}

std::size_t OpenFileLimit() {
    return std::numeric_limits<std::size_t>::max();
}

} // namespace server
