#include "app/setup/start_parts.h"

#include <mutex>

#include "app/state/neighbours.h"
#include "core/base/log.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

void left_out(std::string_view what) { core::base::log_info(kTarget, "start: {}: not in this build yet", what); }

std::mutex& parts_mutex() {
    static std::mutex mu;
    return mu;
}

std::shared_ptr<StartParts>& current_parts() {
    static auto* parts = new std::shared_ptr<StartParts>(std::make_shared<StartPartsPending>());
    return *parts;
}

}  // namespace

void StartPartsPending::second_factor_owed(platform::App&, SecondFactor owed) {
    core::base::log_info(kTarget, "sign-in: the session owes a second factor ({}); no meeting side to tell yet",
                         owed == SecondFactor::Setup ? "set-up" : "code");
}
void StartPartsPending::register_screens_index(platform::App&, const std::filesystem::path&) {
    left_out("the screens-pack index");
}
void StartPartsPending::start_account_gone(platform::App&) { left_out("removal of gone accounts"); }
void StartPartsPending::start_usage(platform::App&) { left_out("usage events"); }
std::expected<void, std::string> StartPartsPending::create_indicator(platform::App&) {
    left_out("the indicator window");
    return {};
}
void StartPartsPending::create_idle_bar(platform::App&) { left_out("the idle bar"); }
void StartPartsPending::start_updates(platform::App&) { left_out("update housekeeping"); }
void StartPartsPending::start_preferences_refresh(platform::App&) { left_out("the account preferences refresh"); }
bool StartPartsPending::local_screens_wanted() { return false; }
void StartPartsPending::start_local_screens(platform::App&) { left_out("the local screens"); }
void StartPartsPending::start_updater(platform::App&) { left_out("the updater"); }
void StartPartsPending::start_pending_uploads(platform::App&) { left_out("pending uploads"); }
void StartPartsPending::start_meeting_tasks(platform::App&) {
    left_out("meeting recovery, call offers, calendar prompts and recent notes");
}
void StartPartsPending::reconnect_recorder(platform::App&) { left_out("the recorder reconnect"); }
void StartPartsPending::apply_shortcuts(platform::App&, const core::settings::Settings&) {
    left_out("the meeting shortcut");
}
void StartPartsPending::open_screens_at_start(platform::App& app) {
    left_out("the screens window; the home window opens instead");
    state::neighbours().tray->open_app_window(app);
}

std::shared_ptr<StartParts> start_parts() {
    std::lock_guard lk(parts_mutex());
    return current_parts();
}

void set_start_parts(std::shared_ptr<StartParts> parts) {
    std::lock_guard lk(parts_mutex());
    current_parts() = std::move(parts);
}

}  // namespace velto::app::setup
