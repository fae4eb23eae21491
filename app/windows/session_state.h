#pragma once
// Whether something full screen is in front (a game, a full-screen application or a presentation), so
// that the indicator pill and the idle bar keep out of its way. Each check asks the system afresh and
// writes one line whenever what it saw differs from the check before.
//
// No locks: what the last check saw is one atomic value; callable from any thread, a few short system
// calls each.
//
// FIXME: nothing in the running program asks yet; the indicator pill and the idle bar will.
#include <optional>

#include "platform/full_screen.h"

namespace velto::app::windows {

// `pill`: where the indicator pill is or will be; none counts every monitor.
bool is_full_screen_in_front(std::optional<platform::ScreenPoint> pill);

namespace detail {
// The check on given facts.
bool is_full_screen_in_front(const platform::FrontWindowFacts& facts, std::optional<platform::ScreenPoint> pill);
void reset_full_screen_signature();
}  // namespace detail

}  // namespace velto::app::windows
