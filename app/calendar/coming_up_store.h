#pragma once
// The coming-up meetings the tray lists: one process-wide list of at most three meetings and their
// labels, filled by the calendar task, emptied at every change of person, read by the tray menu.
// Two locks, the events' and the labels'; `set_coming_up` takes them in that order, nothing else is
// taken while either is held, and none is held across a rebuild of the menu.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calendar/coming_up.h"
#include "platform/app_shell.h"

namespace velto::app::calendar {

using core::calendar::ComingUpEvent;

// A copy of the held list.
std::vector<ComingUpEvent> coming_up();
// Replaces the list and its labels; true when either changed.
bool set_coming_up(std::vector<ComingUpEvent> events, std::vector<std::string> labels);
// Empties both (a change of person); true when they held anything.
bool clear_coming_up();

// One label per event in the interface language, times in the signed-in person's zone.
std::vector<std::string> coming_up_labels(platform::App& app, const std::vector<ComingUpEvent>& events,
                                          std::int64_t now);

// The tray's items: each held meeting's page and its label as of now.
std::vector<std::pair<std::string, std::string>> tray_items(platform::App& app, std::int64_t now);

}  // namespace velto::app::calendar
