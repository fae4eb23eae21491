// The indicator pill's kept place (pill-place.json) and its page's button rectangles: a place that
// reads lies within the limit and a rectangle within the pill's window, whatever the text.
#include <cmath>
#include <cstdlib>

#include "app/ui/pill_geometry.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace ui = velto::app::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    if (const auto place = ui::parse_kept_place(text);
        place && (std::abs(place->x) > ui::kKeptPlaceLimit || std::abs(place->y) > ui::kKeptPlaceLimit))
        std::abort();
    const auto buttons = ui::parse_pill_buttons(text);
    if (buttons.size() > 4) std::abort();
    for (const auto& b : buttons)
        if (!(b.w > 0 && b.h > 0 && b.h <= 48 && b.x >= 0 && b.y >= 0 && b.x + b.w <= 480 && b.y + b.h <= 180))
            std::abort();
    return 0;
}
