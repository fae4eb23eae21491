#pragma once
// What a person sees of a recorder: a readable name, the colour of its card, and whether the ID
// tail carried in an advertised name belongs to a full ID. Recorders leave the factory with
// machine-like names ("VELTO_NVY_1A2B3C", "MRT4...", "QRX07_4410_..."), and some names are only a
// possessive phrase with the product word ("Anna's velto"): neither is shown as it is; such a
// recorder is shown by the place word of its colour and "velto" (or "velto" alone without one).
// Pure text functions; none fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::core::recorder {

enum class RecorderColour : std::uint8_t { LightBlue = 0, Navy = 1, Silver = 2, None = 255 };

// The card's colour word ("lightblue", "navy", "silver"; "lightblue" for no colour).
std::string_view colour_word(RecorderColour colour);

// The name kept for the recorder on this PC or the one it advertises, and its ID as the caller
// holds it (upper-cased).
std::string display_name(std::optional<std::string_view> name, std::string_view id);
RecorderColour colour(std::optional<std::string_view> name, std::string_view id);
// The colour code of a factory name "MIRT_<letters>_<hex>" or "VELTO_<letters>_<hex>", ASCII
// upper-cased.
std::optional<std::string> colour_code(std::string_view name);
// The 8 to 12 hex digits after the name's last "_" (the whole trimmed name without one), upper-cased.
std::optional<std::string> id_tail(std::string_view advertised_name);

enum class TailMatch : std::uint8_t { NoTail = 0, Match = 1, MatchNotPublic = 2, Mismatch = 3 };
// NoTail for a tail shorter than 10 digits; `address_not_public` is set by a caller that found
// the recorder's Bluetooth address not to be a public one.
TailMatch tail_matches_id(std::string_view advertised_name, std::string_view full_id, bool address_not_public);

}  // namespace velto::core::recorder
