#pragma once
// What keeping windows out of screen captures needs of the system besides the window itself: the
// Windows build number (the exclusion exists from build 19041 on). The read is one short registry
// access with no lock; callers keep the result. Linux has no build number and answers with an error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

inline constexpr std::uint32_t kFirstBuildExcludingFromCapture = 19041;

// The build number of the running Windows, or why it could not be read.
std::expected<std::uint32_t, std::string> read_windows_build();

// " 19045 " -> 19045: blanks trimmed at both ends, an optional leading '+', then decimal digits only
// that fit 32 bits.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

}  // namespace velto::platform
