#pragma once
// Helpers for the deep links that notification buttons send back under com.velto.dictation.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/random.h"

namespace velto::app::notify {

inline constexpr std::string_view kStillRecordingPrefix = "com.velto.dictation://still-recording";

struct StillRecordingLink {
    enum class Kind { Open, KeepGoing, End };
    Kind kind = Kind::Open;
    // The question's id in lower-case hexadecimal; empty for Open.
    std::string id;

    static StillRecordingLink Open() { return {Kind::Open, {}}; }
    static StillRecordingLink KeepGoing(std::string id) { return {Kind::KeepGoing, std::move(id)}; }
    static StillRecordingLink End(std::string id) { return {Kind::End, std::move(id)}; }
    bool operator==(const StillRecordingLink&) const = default;
};

// The still-recording link's action and id (trailing "/" ignored, prefix and action in any ASCII
// case); nothing for any other text.
std::optional<StillRecordingLink> parse_still_recording(std::string_view link);

// 2n lower-case hexadecimal digits from n random bytes; nothing when the random source fails.
std::optional<std::string> random_hex_id(std::size_t n, platform::RandomSource& random = platform::system_random());

}  // namespace velto::app::notify
