#pragma once

namespace server {

/// Lets the process hold as many open sockets as the system allows it: each relay call holds
/// two (the page's and the unit's), and the usual default of 1,024 runs out at a few hundred.
void RaiseOpenFileLimit();

} // namespace server
