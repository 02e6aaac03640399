#include "frame.hpp"

#include <json/writer.hpp>

namespace server {

namespace {

// Room for the frame's fixed bytes and a call's usual parameters, so it is written into one
// allocation instead of growing through several.
constexpr std::size_t kFrameRoom = 128;

} // namespace

std::string SerializeFrame(const ShellyRPCFrame& frame) {
    std::string out;
    out.reserve(kFrameRoom + frame.Method.size());
    out += "{\"id\":";
    out += std::to_string(frame.ID);
    out += ",\"method\":";
    AppendJSONString(out, frame.Method);
    if (!frame.Params.is_null()) {
        out += ",\"params\":";
        AppendJSONValue(out, frame.Params);
    }
    out += '}';
    return out;
}

} // namespace server
