#pragma once

#include <base/http_types.hpp>

namespace server {

/// Sets the options that keep an opened, not yet bound listener from sharing its port with
/// another process, while letting a restarted program reuse a port whose old connections linger.
error_code MakePortExclusive(tcp::acceptor& acceptor);

} // namespace server
