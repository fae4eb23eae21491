#pragma once
// A page's command arguments as every shell reads them, before the access check and any handler:
// JSON of at most kPageMessageByteLimit bytes nested no deeper than kJsonDepthLimit (json_limits.h),
// read in time in proportion to its size, so that no reader or handler walks a value without bound.
// Pure function; no locks.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "platform/json_limits.h"

namespace velto::platform {

// The arguments, or "the arguments are larger than 67108864 bytes" / "the arguments nest deeper than
// 128 levels" / "the arguments are not JSON".
std::expected<nlohmann::ordered_json, std::string> read_page_arguments(std::string_view text);

}  // namespace velto::platform
