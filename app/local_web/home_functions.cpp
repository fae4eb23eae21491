#include "app/local_web/home_functions.h"

#include <algorithm>
#include <mutex>

#include "app/local_web/callers.h"
#include "app/meeting/control.h"
#include "app/state/app_state.h"
#include "app/ui/home_window.h"
#include "core/base/log.h"
#include "core/base/runtime.h"
#include "platform/environment.h"

namespace velto::app::local_web {
namespace {

constexpr std::string_view kHomeFunctionsTarget = "velto_windows_lib::local_web";
constexpr std::string_view kImportSwitch = "VELTO_RECORDER_IMPORT";

std::mutex& sides_mu() {
    static std::mutex mu;
    return mu;
}
PageSides& sides_slot() {
    static PageSides sides;
    return sides;
}

struct SyncStart {
    std::mutex mu;
    std::optional<core::base::Clock::steady_time> at;
};
SyncStart& sync_start() {
    static SyncStart start;
    return start;
}

std::shared_ptr<RecorderPages> recorder_or_null() {
    auto recorder = page_sides().recorder;
    return recorder ? recorder : std::make_shared<RecorderPages>();
}

// Who may look: the screens window for the signed-in person, or the web window opened for them.
bool may_look(const SyncCaller& caller) {
    if (!caller.person) return false;
    if (caller.label == "velto-local") return true;
    return caller.label == "velto" && caller.web_window_owner == caller.person;
}

// Starts an import pass when a linked recorder answers for the person; the person it started for.
std::optional<std::string> look(const SyncCaller& caller, bool import_on, RecorderPages& recorder) {
    if (!import_on || recorder.link_down() || !recorder.link_recorded()) return std::nullopt;
    if (!caller.person) return std::nullopt;
    using Link = RecorderPages::Link;
    const auto link = recorder.check_link(*caller.person);
    if (link != Link::Up && link != Link::Busy) return std::nullopt;
    recorder.start_pass();
    return caller.person;
}

}  // namespace

PageSides page_sides() {
    std::lock_guard lk(sides_mu());
    return sides_slot();
}

void set_page_sides(PageSides sides) {
    std::lock_guard lk(sides_mu());
    sides_slot() = std::move(sides);
}

void stop_recording(platform::App& app, state::AppState& state) {
    if (meeting::owner_relation(state) != meeting::OwnerRelation::Mine) return;
    if (auto stop = page_sides().stop_meeting) return stop(app);
    core::base::log_info(kHomeFunctionsTarget,
                         "web screens: a page asked to stop the meeting; stopping is not wired in this run");
}

std::string_view microphone_access_word(platform::MicrophonePrivacy privacy) {
    switch (privacy) {
        case platform::MicrophonePrivacy::Allowed: return "allowed";
        case platform::MicrophonePrivacy::Denied: return "blocked";
        case platform::MicrophonePrivacy::Unknown: break;
    }
    return "unknown";
}

bool page_available(platform::App& app) { return recorder_or_null()->page_available(app); }

std::atomic<bool>& your_velto_asking() {
    static std::atomic<bool> asking{false};
    return asking;
}

void open_your_velto_task(platform::App& app, const std::string& label) {
    constexpr int kShown = 0, kNone = 1;
    const bool shown = page_available(app) && ui::open_your_velto_layer(app, label);
    send_your_velto_layer(app, label, shown ? kShown : kNone);
    your_velto_asking().store(false);
}

HomeSyncAnswer progress_answer(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& progress) {
    if (!progress) return {};
    const auto [index, total] = *progress;
    if (total == 0) return {0, 0};
    return {total, index == 0 ? 1u : std::min(index, total)};
}

bool import_switched_on() { return platform::system_environment().get(kImportSwitch).value_or("") != "0"; }

HomeSyncAnswer sync_velto(const SyncCaller& caller, bool import_on, RecorderPages& recorder, core::base::Clock& clock) {
    if (!may_look(caller)) return {};
    {
        auto& start = sync_start();
        std::lock_guard lk(start.mu);
        const auto now = clock.steady_now();
        if (start.at && (now < *start.at || now - *start.at < kHomeSyncGap))
            return progress_answer(recorder.copy_progress(*caller.person));
        start.at = now;
    }
    const auto counter = recorder.progress_counter();
    const auto started = clock.steady_now();
    const auto person = look(caller, import_on, recorder);
    if (!person || person != caller.person) return {};
    for (;;) {
        const auto progress = recorder.copy_progress(*person);
        if (progress || !recorder.pass_running() || recorder.progress_counter() != counter ||
            clock.steady_now() - started >= kHomeSyncWait)
            return progress_answer(progress);
        (void)clock.sleep_for(kHomeSyncStep);
    }
}

namespace detail {
void forget_home_sync_start() {
    auto& start = sync_start();
    std::lock_guard lk(start.mu);
    start.at.reset();
}
}  // namespace detail

}  // namespace velto::app::local_web
