#pragma once
// A hot key on the simulated desktop: the desktop's key events (the person's and injected ones, as
// the system does) are matched against the combination. The key fires when it goes down while
// exactly the combination's modifiers are held (either key of a pair); with "no repeat" it fires
// again only after it was let go. A combination is held by one registration at a time, as the
// system's hot keys are.
//
// The callback runs on the thread that reports the key event, one call at a time; destroying the
// registration waits for a running callback and must not be done from inside it.
#include <expected>
#include <memory>
#include <string>

#include "platform/hot_key.h"
#include "platform/sim/desktop.h"

namespace velto::platform::sim {

// The system's text for a combination another registration holds.
inline constexpr std::string_view kHotKeyTaken = "Hot key is already registered.";

std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(SimDesktop& desktop, HotKeyCombo combo,
                                                                           HotKeyCallback callback);

}  // namespace velto::platform::sim
