#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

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

/// Appends `text` as a JSON string literal with the escapes of SerializeFrame.
void AppendJSONString(std::string& out, std::string_view text);

/// Appends `value` as a JSON value, written the way SerializeFrame writes "params".
void AppendJSONValue(std::string& out, const boost::json::value& value);

} // namespace server
