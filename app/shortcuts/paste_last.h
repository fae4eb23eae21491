#pragma once
// Pieces of "paste last" that stand on their own: the keys whose release the run waits for, so that
// the paste-last keys still held do not mix with the paste's own keystrokes, and that wait.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/runtime.h"
#include "core/shortcuts/shortcut_keys.h"
#include "platform/desktop.h"
#include "platform/hot_key.h"

namespace velto::app::shortcuts {

inline constexpr auto kReleaseWaitLimit = std::chrono::milliseconds(1000);
inline constexpr auto kReleasePoll = std::chrono::milliseconds(15);

// The virtual keys of the preset's hot key: Win, Alt and V for the Win family; Ctrl, Alt, Shift
// and V for the Ctrl family; none when off.
std::vector<std::uint16_t> release_keys(core::shortcuts::KeyPreset preset);

// The system's modifier flags for a key list (Right Alt and Right Ctrl count as Alt and Ctrl; Space
// has none), with "no repeat" added.
std::uint32_t hot_key_modifiers(std::span<const core::shortcuts::ShortcutKey> keys);

// The hot key of a paste-last preset: Win+Alt+V, Ctrl+Alt+Shift+V (`Unknown` as the first); none
// when off.
std::optional<platform::HotKeyCombo> paste_last_hot_key(core::shortcuts::KeyPreset preset);

// Returns once none of the keys is down, or after 1 s. Blocking: run it on the blocking pool.
void wait_keys_released(platform::Desktop& desktop, core::base::Clock& clock, const std::vector<std::uint16_t>& keys);

}  // namespace velto::app::shortcuts
