// The plain JSON reader against nlohmann's own parser, which it must read as: the same value, or
// nothing where nlohmann reads nothing or the value nests deeper than the one limit.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json_limits.h"
#include "platform/json_object.h"

namespace {

std::size_t depth_of(const nlohmann::ordered_json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& inner : value) deepest = std::max(deepest, depth_of(inner));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = velto::platform::parse_json(text);
    // nlohmann's ordered object searches every member for each name: quadratic, so only small texts.
    if (size > 16384) return 0;
    const auto theirs = nlohmann::ordered_json::parse(text, nullptr, false);
    if (ours.is_discarded()) {
        if (!theirs.is_discarded() && depth_of(theirs) <= velto::platform::kJsonDepthLimit) std::abort();
    } else if (theirs.is_discarded() || ours != theirs) {
        std::abort();
    }
    return 0;
}
