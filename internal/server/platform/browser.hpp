#pragma once

#include <string>

namespace server {

/// Asks the desktop to open `address` in the default browser; does not wait, ignores failures.
void OpenBrowser(const std::string& address);

} // namespace server
