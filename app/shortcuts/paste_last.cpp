#include "app/shortcuts/paste_last.h"

#include <algorithm>

namespace velto::app::shortcuts {

std::vector<std::uint16_t> release_keys(core::shortcuts::KeyPreset preset) {
    namespace vk = platform::vk;
    switch (core::shortcuts::effective_preset(preset)) {
        case core::shortcuts::KeyPreset::WinFamily: return {vk::kLWin, vk::kRWin, vk::kMenu, vk::kV};
        case core::shortcuts::KeyPreset::CtrlFamily: return {vk::kControl, vk::kMenu, vk::kShift, vk::kV};
        default: return {};
    }
}

void wait_keys_released(platform::Desktop& desktop, core::base::Clock& clock, const std::vector<std::uint16_t>& keys) {
    const auto start = clock.steady_now();
    for (;;) {
        if (std::ranges::none_of(keys, [&](std::uint16_t k) { return desktop.is_key_down(k); })) return;
        if (clock.steady_now() - start >= kReleaseWaitLimit) return;
        clock.sleep_for(kReleasePoll);
    }
}

}  // namespace velto::app::shortcuts
