/*
 * Turns the JSON form of a page's raw call back into bytes and text headers; a malformed body is
 * refused whole, with one fixed error text.
 */
#include "platform/raw_body_json.h"

namespace velto::platform {

std::expected<RawBody, std::string> raw_body_of(const Json& call) {
    const std::string wrong = "expected \"raw\" as an array of bytes";
    if (!call.is_object() || !call.contains("raw") || !call["raw"].is_array()) return std::unexpected(wrong);
    const auto& raw = call["raw"];
    RawBody out;
    out.bytes.reserve(raw.size());
    for (const auto& b : raw) {
        // -1, 1.5 and 256 each refuse the call here, before the narrowing cast could cut them.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::unexpected(wrong);
        out.bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
    }
    if (call.contains("headers") && call["headers"].is_object())
        for (const auto& [k, v] : call["headers"].items())
            if (v.is_string()) out.headers.emplace(k, v.get<std::string>());
    return out;
}

}  // namespace velto::platform
