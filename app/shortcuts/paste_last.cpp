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

std::uint32_t hot_key_modifiers(std::span<const core::shortcuts::ShortcutKey> keys) {
    using core::shortcuts::ShortcutKey;
    std::uint32_t mask = platform::hot_key_mod::kNoRepeat;
    for (ShortcutKey key : keys) {
        switch (key) {
            case ShortcutKey::Ctrl:
            case ShortcutKey::RightCtrl: mask |= platform::hot_key_mod::kControl; break;
            case ShortcutKey::Shift: mask |= platform::hot_key_mod::kShift; break;
            case ShortcutKey::Alt:
            case ShortcutKey::RightAlt: mask |= platform::hot_key_mod::kAlt; break;
            case ShortcutKey::Win: mask |= platform::hot_key_mod::kWin; break;
            case ShortcutKey::Space: break;
        }
    }
    return mask;
}

std::optional<platform::HotKeyCombo> paste_last_hot_key(core::shortcuts::KeyPreset preset) {
    using core::shortcuts::ShortcutKey;
    switch (core::shortcuts::effective_preset(preset)) {
        case core::shortcuts::KeyPreset::WinFamily: {
            const ShortcutKey keys[] = {ShortcutKey::Win, ShortcutKey::Alt};
            return platform::HotKeyCombo{hot_key_modifiers(keys), platform::vk::kV};
        }
        case core::shortcuts::KeyPreset::CtrlFamily: {
            const ShortcutKey keys[] = {ShortcutKey::Ctrl, ShortcutKey::Alt, ShortcutKey::Shift};
            return platform::HotKeyCombo{hot_key_modifiers(keys), platform::vk::kV};
        }
        default: return std::nullopt;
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
