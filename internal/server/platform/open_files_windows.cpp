#include "open_files.hpp"

namespace server {

// Windows sets no per-process limit on sockets that needs raising.
void RaiseOpenFileLimit() {}

} // namespace server
