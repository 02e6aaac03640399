#include "frame.hpp"

#include <json/writer.hpp>

namespace server {

std::string SerializeFrame(const ShellyRPCFrame& frame) {
    std::string out = "{\"id\":" + std::to_string(frame.ID) + ",\"method\":";
    AppendJSONString(out, frame.Method);
    if (!frame.Params.is_null()) {
        out += ",\"params\":";
        AppendJSONValue(out, frame.Params);
    }
    out += '}';
    return out;
}

} // namespace server
