#pragma once
// Usage events, the application side: the one entry point `track` through which every feature
// records an event, when usage is on (the service in use is one of velto's own and somebody is
// signed in), the sending passes (every 30 s, on a full batch, when velto goes to the background,
// before a sign-out or an update, at quitting), and the events velto records on its own: coming
// to the foreground and going to the background, screens shown, settings changed, errors shown.
//
// Locks: the person lock (the last person seen) is taken before the usage client's queue lock; the
// screen lock is held only to compare and store. The background mark is one atomic value. Nothing
// here holds a lock across a request or a wait.
// Time limits: `send_soon` returns within 3 s, `flush_at_exit` within 1.5 s; a request lasts at
// most 20 s. `track` never waits on the network: it may be called from any thread, the window
// event loop included.
//
// Until `start` ran, recording and sending do nothing at all.
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/state/subsystems.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/settings/settings.h"
#include "core/usage/client.h"
#include "platform/app_shell.h"

namespace velto::app::usage {

using core::usage::UsageProperty;

inline constexpr std::chrono::seconds kSendPeriod{30};
inline constexpr std::chrono::milliseconds kSendSoonLimit{3'000};
inline constexpr std::chrono::milliseconds kExitFlushLimit{1'500};
// How long the program must have been in the background for a focus to count as a new opening.
inline constexpr std::uint64_t kReopenAfterMs = 30ull * 60 * 1000;
// A screen shown again within this time is not recorded again.
inline constexpr std::chrono::seconds kScreenRepeatGap{60};

// What the program's own start passes; tests change some of it.
struct StartOptions {
    // The application's own version text.
    std::string version;
    // The clock of the periodic sender and of the screens' repeat gap (the system's when none).
    core::base::Clock* clock = nullptr;
    // The process's uptime in ms (state::uptime_ms when empty).
    std::function<std::uint64_t()> uptime;
    // Whether a service address is one of velto's own (core::service::is_compiled_api_origin when empty).
    std::function<bool(boost::urls::url_view)> own_service;
    // Where the passes run (state::command_runtime() when none).
    core::base::Runtime* runtime = nullptr;
    // Whether the 30-second sender runs.
    bool periodic = true;
    core::usage::UsageClientOptions client;
};

// Once per run, after the shared state exists: makes the usage client for the service address in
// use, records "app_opened" {cold: true} and starts the periodic sender. A second call changes nothing.
void start(platform::App& app, StartOptions options);

// Whether usage is on now: the shared state is there, the service in use is one of velto's own
// (production, or the development service on 127.0.0.1:4000) and somebody is signed in.
bool allowed();

// Records one event (filtered; a refusal is logged as a warning). With usage off the queue is
// emptied instead. A queue of 20 events or more starts a pass.
void track(std::string_view name, std::span<const UsageProperty> properties);
inline void track(std::string_view name, std::initializer_list<UsageProperty> properties) {
    track(name, std::span<const UsageProperty>(properties.begin(), properties.size()));
}
// The same for properties given as a JSON object (booleans, non-negative integers and texts; any
// other value is refused as a bad value).
void track_json(std::string_view name, const nlohmann::json& properties);
void track_json(std::string_view name, const nlohmann::ordered_json& properties);

// One sending pass on the calling thread (blocks on the network).
void send_pass(core::base::StopToken stop = {});
// One pass as a task; returns at once.
void send_now();
// One pass, waited for at most 3 s (a sign-out, an update install).
void send_soon();
// At quitting, on the quitting thread: records "app_backgrounded" and waits at most 1.5 s for one pass.
void flush_at_exit(platform::App& app);

// "home_signed_in" when somebody is signed in, else "home_signed_out".
std::string_view home_screen(platform::App& app);

// The window-event hook's calls for every window label.
void on_window_focus(platform::App& app, std::string_view label);
void on_window_blur(platform::App& app, std::string_view label);

void track_screen_viewed(std::string_view screen);
// One "settings_changed" for each of the eleven reported settings that differs.
void track_settings_changed(const core::settings::Settings& before, const core::settings::Settings& after);
void text_setting_changed(std::string_view setting, std::string_view before, std::string_view after);
// "error_shown" with the screen and the usage code of the message's text key.
void track_error_shown(std::string_view screen, std::string_view text_key);

// The 30-second sender: a first tick at once, then one every period counted from the last tick;
// a pass that overruns makes the next tick come at once and the following ones count from it (no
// burst of missed ticks). Ends when the stop token asks.
void run_periodic(core::base::Clock& clock, std::chrono::milliseconds period, const std::function<void()>& pass,
                  core::base::StopToken stop);

// The usage subsystem as the start-up and quit code reach it.
std::shared_ptr<state::Usage> events_subsystem();

// Test-only: not part of the interface.
namespace detail {
// The running client, none before the start.
std::shared_ptr<core::usage::UsageClient> client();
// Forgets the start and every process-wide value (the periodic sender stops).
void reset();
}  // namespace detail

}  // namespace velto::app::usage
