#pragma once
// The signs velto puts on the desktop and the small text tests that go with them: the coloured dot
// drawn into the lower right of the tray icon, the red badge on the taskbar buttons of velto's
// windows while the recorder records, and the tests of an open-note link, a plain id and an https
// address. Pure functions, no locks.
#include <boost/url/url_view.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::desktop_signs {

// Dot colours as one number: red in the lowest byte, then green, then blue.
inline constexpr std::uint32_t kRedDot = 0x3539E5;
inline constexpr std::uint32_t kAmberDot = 0x0B9EF5;

// A copy of the RGBA pixels (4 bytes a pixel, row after row) with a dot of the colour centred at
// 70 % of the width and height: radius a quarter of the smaller side, inside a white ring to 0.31 of
// it. Pixels whose count does not match width x height x 4 (or a zero side) come back unchanged.
std::vector<std::uint8_t> icon_with_dot(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t colour);

// A square image of `size` pixels: a red disc of radius 0.4 x size in a white ring to the edge,
// transparent outside.
std::vector<std::uint8_t> badge_dot(std::uint32_t size);

// 1 to 128 bytes, each a letter A-Z or a-z, a digit, "-" or "_".
bool is_plain_id(std::string_view text);

// The note id of "com.velto.dictation://open-note/<id>" (the prefix in any case of its letters,
// trailing slashes dropped); the id must be a plain id and keeps its case.
std::optional<std::string> open_note_id(std::string_view text);

// The address's scheme is "https".
bool is_https(boost::urls::url_view address);

}  // namespace velto::core::desktop_signs
