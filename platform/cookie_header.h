#pragma once
// Reading a Cookie request header. No state.
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// The value of the named cookie in a Cookie request header; none when it is not there.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

}  // namespace velto::platform
