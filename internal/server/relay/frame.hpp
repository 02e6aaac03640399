#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace server {

/// The request frame sent to the unit.
struct ShellyRPCFrame {
    int ID = 1;
    std::string Method;
    boost::json::value Params; ///< null: the frame has no "params"
};

/// The frame as JSON bytes: "id", "method", then "params" unless it is null. Object members come
/// in ascending key order at every depth, numbers as double-precision values in their shortest
/// form, and strings escape "<", ">", "&" and control characters.
std::string SerializeFrame(const ShellyRPCFrame& frame);

} // namespace server
