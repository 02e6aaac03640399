// Any JSON value written as a frame's params reads back as the same value (numbers compared as
// the double-precision values the frame carries).
#include <json/reader.hpp>
#include <relay/frame.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace json = boost::json;

namespace {

bool sameValue(const json::value& a, const json::value& b) {
    if (a.is_number() && b.is_number())
        return a.to_number<double>() == b.to_number<double>();
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case json::kind::array: {
        const auto &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i]))
                return false;
        return true;
    }
    case json::kind::object: {
        const auto &x = a.get_object(), &y = b.get_object();
        if (x.size() != y.size())
            return false;
        // Members are looked up by key rather than walked in step, so keys read back in another
        // order still match. Equal sizes plus every key found rules out extra keys.
        for (const auto& member : x) {
            auto other = y.find(member.key());
            if (other == y.end() || !sameValue(member.value(), other->value()))
                return false;
        }
        return true;
    }
    // Strings, booleans and null compare directly.
    default:
        return a == b;
    }
}

// Reads only the first JSON value of the text. On failure out is left untouched and false is
// returned, and the caller then returns without any check.
bool parse(std::string_view text, json::value& out) {
    json::parse_options options;
    options.max_depth = 256; // as the relay's decoder
    auto value = server::ReadFirstJSONValue(text, options);
    if (!value)
        return false;
    out = std::move(*value);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    json::value params;
    if (!parse(std::string_view(reinterpret_cast<const char*>(data), size), params))
        return 0;
    const std::string frame = server::SerializeFrame({1, "Fuzz.Method", params});
    json::value back;
    if (!parse(frame, back))
        std::abort(); // the frame is not JSON
    // A frame without a params member is compared as null, so null params may be left out of the
    // frame.
    const json::value& backParams =
        back.as_object().contains("params") ? back.at("params") : json::value();
    if (!sameValue(params, backParams))
        std::abort();
    return 0;
}
