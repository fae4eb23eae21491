#pragma once
// The recording bar's three presses (`velto_record_pause`, `velto_record_resume`,
// `velto_record_end`, from the indicator window only), the end that waits while a pause or resume
// is on its way (`PENDING_END`), the report of a press that did not go through, and the grant that
// lets the indicator window invoke the three.
//
// A press never talks to the recorder itself: it asks the connect flow's record control (through
// `BarHooks::record_control`) and changes the bar before and after. The bar's lock and the pending
// end's lock are each held only to read or change their record, never together and never across
// the recorder's answer, so a press may find the bar in a passing phase: a pause or resume then does
// nothing, an end waits for the press under way, which runs it when it finishes.
//
// Each body blocks its caller (a task of the run time) for as long as the recorder takes to answer.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/velto_import/bar.h"
#include "app/velto_import/switches.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

inline constexpr std::string_view kIndicatorWindow = "indicator";
inline constexpr std::string_view kFinishMeetingFirst = "meeting.finishRunningFirst";

// The text key shown for a failed press.
std::string_view failure_text_key(RecordFailure failure);

// Each: null on success and when there is nothing to do, else the failure text.
std::expected<void, std::string> velto_record_pause(platform::App& app, std::string_view window);
std::expected<void, std::string> velto_record_resume(platform::App& app, std::string_view window);
std::expected<void, std::string> velto_record_end(platform::App& app, std::string_view window);

// The end press's body (also for a deferred end): none, or the text key of a failed press.
std::optional<std::string> end_take(platform::App& app);
// Runs an end that waits for this bar.
void run_pending_end(platform::App& app);
// Logs the press, shows the key's text on the indicator and gives the key.
std::string press_failed(platform::App& app, RecordFailure failure);
// Lets the indicator window invoke the three presses.
void grant_bar_presses(platform::App& app);

namespace detail {
void reset_pending_end();
}  // namespace detail

}  // namespace velto::app::velto_import
