#pragma once
// The texts of the tray: the tooltip (what records, for how long, or how many meetings wait) and
// the cleaning of a label made from a person's text, so that it shows literally in a menu. Pure
// functions over the interface texts; no locks.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::app::tray {

// What the tooltip tells: a meeting records, it is paused, or no meeting runs.
enum class TipPhase : std::uint8_t { Recording = 0, Paused = 1, NoMeeting = 2 };

// "7:05", "59:59", "1:00:00": minutes and seconds, hours in front from an hour on (not bounded to 24).
std::string recorded_time(std::uint64_t seconds);

// The tooltip in the language: "velto", one or many waiting meetings, the silent microphone, or the
// recording or paused text with "{time}" filled in.
std::string tooltip_text(std::string_view language, std::uint64_t seconds, TipPhase phase, std::uint64_t waiting,
                         bool mic_silent);

// Tabs become blanks and "&" becomes "&&": no shortcut column, no underlined letter.
std::string clean_label(std::string_view text);

}  // namespace velto::app::tray
