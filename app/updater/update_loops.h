#pragma once
// The background checks of the two signed downloads besides the program: the screens pack (only
// while local screens are on) and the speech model. Each wakes after a first wait and then at every
// interval, runs one update pass and logs its outcome; a pass that was cut off leaves its partial
// download tidied before the next wait.
//
// Each loop blocks its thread for its whole life (started on the run time's blocking pool) and
// ends when `stop` is requested. A pass blocks for its requests and disk work.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "platform/environment.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::updater {

inline constexpr std::chrono::seconds kFirstWait{90};
inline constexpr std::chrono::seconds kInterval{21'600};
inline constexpr std::string_view kScreensJob = "screens update";
inline constexpr std::string_view kSpeechModelJob = "speech model update";
// How long one pass may take before it is given up and tidied.
inline constexpr std::chrono::seconds kScreensPassLimit{2'100};
inline constexpr std::chrono::seconds kSpeechModelPassLimit{3'900};

// What a loop needs of the rest of the program. The postponement rule (a meeting records, the
// connection is metered) is the program's updater's (Updater::postpone_reason).
struct LoopContext {
    std::string app_version;
    std::optional<boost::urls::url> feed;  // none: every pass ends at once
    std::string public_key;
    // The reason to postpone the named job now, already logged; none: go ahead.
    std::function<std::optional<std::string>(std::string_view job)> postpone_reason;
    // The recording meeting's id, asked every 2 s during a pass: a meeting that starts stops the pass.
    std::function<std::optional<std::string>()> running_meeting;
    // Trust only this authority (tests against a loopback https feed).
    std::optional<std::string> trusted_authority_file;
};

// Whether a screens pass runs: the setting localScreens, or VELTO_LOCAL_SCREENS exactly "1".
bool screens_pass_wanted(const state::AppState& state, const platform::Environment& env);

// One pass of each; the screens pass only when wanted. A stop gives up the request in flight.
void screens_pass(const state::AppState& state, const LoopContext& context, const platform::Environment& env,
                  core::base::StopToken stop = {});
void speech_model_pass(const state::AppState& state, const LoopContext& context, core::base::StopToken stop = {});

// The loops: the first wait, then a pass and the interval, until stopped. A pass runs under its time
// limit and stops when a meeting starts; a pass that did not end by itself has its unfinished
// download removed ("tmp-" folders of the screens, the model's update folders).
void screens_loop(const state::AppState& state, const LoopContext& context, core::base::Clock& clock,
                  std::chrono::milliseconds first_wait, std::chrono::milliseconds interval, core::base::StopToken stop,
                  const platform::Environment& env = platform::system_environment());
void speech_model_loop(const state::AppState& state, const LoopContext& context, core::base::Clock& clock,
                       std::chrono::milliseconds first_wait, std::chrono::milliseconds interval,
                       core::base::StopToken stop);

}  // namespace velto::app::updater
