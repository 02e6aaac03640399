#pragma once

#include <cstddef>

namespace server {

/// Lets the process hold as many open sockets as the system allows it: each relay call holds
/// two (the page's and the unit's), and the usual default of 1,024 runs out at a few hundred.
void RaiseOpenFileLimit();

/// How many files and sockets the process may hold open at once; very many when no limit is set.
std::size_t OpenFileLimit();

} // namespace server
