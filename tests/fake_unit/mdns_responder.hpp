#pragma once

#include "unit_state.hpp"

#include <boost/asio/ip/address_v4.hpp>

namespace fake {

/// Answers multicast DNS questions for the unit's name that reach `address`'s network, as real
/// units do on the home network: by unicast to the asking port, the question repeated
/// (RFC 6762 §6.7), in the ways the configuration asks for. Fails when it cannot listen.
std::string StartMdnsResponder(const asio::any_io_executor& executor, UnitState& state,
                               const asio::ip::address_v4& address);

} // namespace fake
