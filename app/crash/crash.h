#pragma once
// Crash reports with the person's say-so. Every report the reporter makes is cleaned and written
// to a file in the "crash-reports" folder instead of being sent. At the next start the waiting
// files become a question for the person; only reports they approve are sent, the rest deleted.
//
// File names: <uptime ms, 20 digits>-<sequence>.<state>, state "json" (written this run),
// "asked" (waiting for the answer) or "approved" (to be sent).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/app_context.h"
#include "platform/crash_reporter/crash_reporter.h"
#include "platform/environment.h"

namespace velto::app::crash {

using Event = platform::crash_reporter::Event;

inline constexpr std::size_t kMaxReports = 10;

// A trimmed text entry of the "crash-reports" plugin settings; empty when missing or not a text.
std::string config_text(const config::AppContext& context, std::string_view key);

// On only with an endpoint address and when the API origin in use is the compiled-in production one.
bool reports_enabled(const config::AppContext& context, const platform::Environment& env);

// Once per process: turns last run's reports into a question and starts the reporter thread.
void start(const config::AppContext& context, const platform::Environment& env = platform::system_environment());

// The reporter's before-send: an approved resend passes (cleaned); anything else is cleaned,
// kept as a "json" file and not sent.
std::optional<Event> before_send(Event event);

// A failure that is not a panic, as an error-level message: "velto-error:" and a short code in
// lower-case letters and hyphens ("velto-error:speech-engine"). It passes before_send like every
// event, so it is kept for the person's say-so; without a reporter (reports off) nothing happens.
void report_message(std::string_view message);

// Sends the "approved" reports through the reporter, deleting each that went out.
void send_approved();

// The body of the command answer_crash_report.
enum class ReportAnswer { Discard, Send };
void answer_crash_report(ReportAnswer answer);
// Renames every "asked" report to "approved" (Send) or deletes it (Discard), then sends when asked to.
void apply_answer(const std::filesystem::path& folder, ReportAnswer answer);

// Entries of `folder` with exactly this extension, in path order; empty when it cannot be read.
std::vector<std::filesystem::path> list_reports(const std::filesystem::path& folder, std::string_view extension);

// Whether a question waits for the person's answer.
bool report_question_open();
std::optional<std::filesystem::path> reports_folder();

// The reporter thread's body.
void run_reporter(std::string version, std::string environment, std::string dsn);

}  // namespace velto::app::crash
