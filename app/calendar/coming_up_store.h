#pragma once
// The coming-up meetings the tray lists: one process-wide list of at most three meetings and their
// labels, filled by the calendar task, read by the tray menu. The list belongs to one person: at a
// change of person it is handed to the new one, emptied unless it is already theirs (the calendar
// task and the sign-in both hand it over, in either order), and only its owner's list is stored.
// Two locks, the events' and the labels'; both are taken in that order, nothing else is taken while
// either is held, and none is held across a rebuild of the menu.
#include <cstdint>
#include <optional>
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
// The list becomes the person's (std::nullopt: nobody's), emptied unless it is theirs already; true
// when it held anything.
bool hand_coming_up_to(const std::optional<std::string>& person);
// Replaces the list and its labels while the list is the person's; true when either changed. An
// answer for somebody the list was handed away from meanwhile is dropped.
bool set_coming_up(std::string_view person, std::vector<ComingUpEvent> events, std::vector<std::string> labels);

// One label per event in the interface language, times in the signed-in person's zone.
std::vector<std::string> coming_up_labels(platform::App& app, const std::vector<ComingUpEvent>& events,
                                          std::int64_t now);

// The tray's items: each held meeting's page and its label as of now.
std::vector<std::pair<std::string, std::string>> tray_items(platform::App& app, std::int64_t now);

}  // namespace velto::app::calendar
