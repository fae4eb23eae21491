/*
 * Decides for each window whether screen capture may see it and applies that through the window's
 * control. New windows are handled one at a time, while a meeting change is applied to all open
 * windows by a task posted to the event loop. Both ways end in apply_to_window, which checks the
 * Windows build first.
 */
#include "app/windows/screen_share.h"

#include <vector>

#include "app/state/app_state.h"
#include "core/base/log.h"
#include "platform/display_affinity.h"

namespace velto::app::windows {

bool follows_meeting(std::string_view label) { return label == "home" || label == "velto" || label == "velto-local"; }

bool meeting_is_on(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return false;
    return state->meeting.with([](const std::shared_ptr<state::RunningMeeting>& m) { return m != nullptr; });
}

ScreenShare::ScreenShare(BuildReader read_build) : read_build_(std::move(read_build)) {}

std::optional<std::uint32_t> ScreenShare::windows_build() {
    // A failed read is not repeated: build_ stays empty and later calls answer none without
    // another log line.
    std::call_once(build_once_, [&] {
        auto build = read_build_();
        if (build)
            build_ = *build;
        else
            core::base::log_info(kDisplayAffinityLogTarget, "windows_build: the build number could not be read");
    });
    return build_;
}

platform::CaptureProtection ScreenShare::wanted(std::string_view label, bool meeting_on) const {
    const bool protect = follows_meeting(label) ? meeting_on : true;
    return protect ? platform::CaptureProtection::Excluded : platform::CaptureProtection::Capturable;
}

void ScreenShare::window_created(platform::App& app, std::string_view label) {
    const auto window = app.window_control(label);
    if (!window) return;
    // The meeting state is looked up only for windows that follow it; for the others, wanted
    // ignores the argument.
    apply_to_window(*window, wanted(label, follows_meeting(label) && meeting_is_on(app)));
}

void ScreenShare::apply_to_all_windows(platform::App& app) {
    const bool meeting_on = meeting_is_on(app);
    std::vector<std::string> labels;
    for (const auto& w : app.windows()) labels.push_back(w.label);
    // The task carries labels instead of window pointers and looks each one up again, because a
    // window may close before it runs. The meeting state is the one seen when the task was posted.
    // This object and app are captured by reference and must outlive the task.
    app.post([this, &app, labels = std::move(labels), meeting_on] {
        for (const auto& label : labels)
            if (const auto window = app.window_control(label)) apply_to_window(*window, wanted(label, meeting_on));
    });
}

void ScreenShare::apply_to_window(platform::WindowControl& window, platform::CaptureProtection protection) {
    // Only a known build below the limit stops here, for example 18363 against 19041. With an
    // unknown build the protection is still tried, and a failure is logged as a warning.
    if (const auto build = windows_build(); build && *build < platform::kFirstBuildExcludingFromCapture) {
        // The exchange lets just the first caller write the line.
        if (!old_build_told_.exchange(true))
            core::base::log_info(kScreenShareLogTarget,
                                 "screen share: this Windows is older than 10 2004; velto's windows stay in a capture");
        return;
    }
    const bool exclude = protection == platform::CaptureProtection::Excluded;
    if (auto set = window.set_capture_protection(protection); !set)
        core::base::log_warn(kDisplayAffinityLogTarget, "exclude_from_capture({}): {}", exclude, set.error().code);
}

ScreenShare& screen_share() {
    static ScreenShare share(platform::read_windows_build);
    return share;
}

}  // namespace velto::app::windows
