#pragma once
// The calendar prompts task: follows the signed-in person's calendar through the service, keeps the
// tray's coming-up list (fetched every fifth pass, pruned on the others) and offers to record a
// meeting the service says is about to begin, once per meeting and start. One pass a minute; rate
// limits and 429/503 answers stretch the wait (120, 240, 480, then 900 s, or the service's
// retry-after up to 900 s).
//
// The person is read at the start of a pass and again after each call the pass acts on, so that an
// answer never fills the list or shows a reminder for somebody who signed out meanwhile. The task
// holds no lock across a call or its wait; the coming-up list has its own (coming_up_store.h).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/calendar/coming_up.h"
#include "core/service/error.h"
#include "core/service/records.h"
#include "platform/app_shell.h"

namespace velto::app::calendar {

inline constexpr std::string_view kTarget = "velto_windows_lib::calendar_prompts";
inline constexpr std::int64_t kFetchBefore = 1'800'000;  // the calendar window opens 30 min back
inline constexpr std::uint32_t kFetchEvery = 5;          // passes
inline constexpr auto kWatchPerson = std::chrono::seconds(1);

// What a pass asks of the rest of the program.
struct PromptSides {
    std::function<std::optional<std::string>()> signed_in_user;
    // The token only while that person is still signed in.
    std::function<std::optional<std::string>(std::string_view user_id)> token_for_user;
    std::function<std::expected<core::service::CalendarEvents, core::service::ApiError>(
        const std::string& token, std::int64_t from_ms, std::int64_t to_ms)>
        calendar_events;
    std::function<std::expected<core::service::MeetingNudges, core::service::ApiError>(const std::string& token)>
        meeting_nudges;
    std::function<std::expected<core::service::UiState, core::service::ApiError>(const std::string& token)> ui_state;
    // The tray labels of a list, as of now.
    std::function<std::vector<std::string>(const std::vector<core::calendar::ComingUpEvent>&, std::int64_t now)> labels;
    std::function<void()> rebuild_menu;
    // A meeting records on this PC, or the paired recorder records.
    std::function<bool()> busy;
    // The language of the reminder's texts.
    std::function<std::string()> language;
    // Shows the reminder as the call offer's notification; true when it was shown.
    std::function<bool(const std::string& first_line, const std::string& second_line)> offer;
};

// What the task keeps from pass to pass; nobody else sees it.
struct PromptState {
    std::optional<std::string> person;
    std::uint32_t passes = 0;
    std::uint32_t failures = 0;
    std::vector<std::string> shown;
};

// One pass; gives the wait before the next one.
std::chrono::seconds pass(PromptState& state, const PromptSides& sides, core::base::Clock& clock);
// Passes and waits until the stop is asked; a change of the person signed in ends a wait early, so
// that a new person's calendar is fetched at once.
void run(const PromptSides& sides, core::base::Clock& clock, core::base::StopToken stop = {});

// What the running program's sides need from the parts that come after the calendar: whether the
// paired recorder records, and the call offer's notice that shows a reminder (true when shown).
struct LiveJoins {
    std::function<bool()> recorder_recording;
    std::function<bool(platform::App&, const std::string& first, const std::string& second)> offer;
};
// The sides of the running program, and the task on a thread of its own for the life of the process.
PromptSides live_sides(platform::App& app, LiveJoins joins);
void start(platform::App& app, LiveJoins joins);

}  // namespace velto::app::calendar
