#include "app/usage/usage.h"

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/uptime.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/service/config.h"
#include "platform/process.h"

namespace velto::app::usage {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::usage";

using core::usage::UsageClient;

// What the start fixed for the rest of the run.
struct Started {
    std::shared_ptr<UsageClient> client;
    std::shared_ptr<state::AppState> state;
    boost::urls::url api_base;
    core::base::Clock* clock = nullptr;
    std::function<std::uint64_t()> uptime;
    std::function<bool(boost::urls::url_view)> own_service;
    core::base::Runtime* runtime = nullptr;
    mutable core::base::StopSource periodic_stop;
};

struct Slots {
    std::mutex mu;
    std::shared_ptr<const Started> started;
    // The person lock and the last person seen.
    std::mutex person_mu;
    std::optional<std::string> last_person;
    // The uptime at which the windows last lost the focus; 0: in the foreground.
    std::atomic<std::uint64_t> background_mark{0};
    std::mutex screen_mu;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> last_screen;
};

Slots& slots() {
    static auto* s = new Slots();
    return *s;
}

std::shared_ptr<const Started> started() {
    auto& s = slots();
    std::lock_guard lk(s.mu);
    return s.started;
}

std::uint64_t uptime_now(const Started* s) { return s && s->uptime ? s->uptime() : state::uptime_ms(); }

bool allowed_in(const Started& s) {
    if (!s.state) return false;
    if (!s.own_service(s.api_base)) return false;
    return s.state->session && s.state->session->signed_in_user().has_value();
}

// The person check: a change of the signed-in person empties the queue.
std::optional<std::string> check_person_in(const Started& s) {
    std::optional<std::string> person;
    if (s.state && s.state->session)
        if (auto user = s.state->session->signed_in_user()) person = user->id;
    auto& slot = slots();
    std::lock_guard lk(slot.person_mu);
    if (person != slot.last_person) {
        s.client->clear();
        slot.last_person = person;
    }
    return person;
}

void log_refusal(std::string_view name, const core::usage::UsageRefusal& refusal) {
    core::base::log_warn(kTarget, "usage: {} refused: {}", name, refusal.debug_text());
}

// Runs one pass on the run time and waits for it at most `limit`; a pass still running then is
// asked to give up its request (it ends within about a second) and is not waited for.
void pass_within(const Started& s, std::chrono::milliseconds limit) {
    core::base::StopSource stop;
    auto done = s.runtime->spawn_blocking([token = stop.get_token()] { send_pass(token); });
    if (done.wait_for(limit) != std::future_status::ready) stop.request_stop();
}

template <class Json>
void track_json_as(std::string_view name, const Json& properties) {
    if (!started()) return;
    std::vector<UsageProperty> list;
    // Texts of values that are none of the three kinds; no allowed value looks like a JSON number,
    // null, array or object, so the filter refuses them as bad values.
    std::vector<std::string> others;
    if (properties.is_object()) {
        list.reserve(properties.size());
        others.reserve(properties.size());
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const auto& v = it.value();
            if (v.is_boolean()) {
                list.push_back({it.key(), v.template get<bool>()});
            } else if (v.is_number_unsigned()) {
                list.push_back({it.key(), v.template get<std::uint64_t>()});
            } else if (v.is_number_integer() && v.template get<std::int64_t>() >= 0) {
                list.push_back({it.key(), static_cast<std::uint64_t>(v.template get<std::int64_t>())});
            } else if (v.is_string()) {
                list.push_back({it.key(), std::string_view(v.template get_ref<const std::string&>())});
            } else {
                others.push_back(v.dump());
                list.push_back({it.key(), std::string_view(others.back())});
            }
        }
    } else if (!properties.is_null()) {
        return log_refusal(name, {core::usage::UsageRefusal::Kind::BadValue, {}});
    }
    track(name, list);
}

class UsageEvents final : public state::Usage {
public:
    void track(const std::string& event, const nlohmann::json& properties) override { track_json(event, properties); }
    void flush_at_exit(platform::App& app) override { usage::flush_at_exit(app); }
};

constexpr std::array<std::string_view, 3> kOwnWindows = {"home", "velto", "velto-local"};

std::string_view cleanup_text(core::settings::CleanupLevel level) {
    using L = core::settings::CleanupLevel;
    switch (level) {
        case L::Raw: return "raw";
        case L::Light: return "light";
        case L::Standard: return "standard";
        case L::Strong: return "strong";
    }
    return "standard";
}

std::string_view speech_mode_text(core::settings::SpeechMode mode) {
    return mode == core::settings::SpeechMode::Server ? "server" : "local";
}

}  // namespace

void start(platform::App& app, StartOptions options) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->api) return;
    auto s = std::make_shared<Started>();
    s->api_base = state->api->base();
    s->client = std::make_shared<UsageClient>(s->api_base.buffer(), options.version, options.client);
    s->state = std::move(state);
    s->clock = options.clock ? options.clock : &core::base::system_clock();
    s->uptime = options.uptime ? std::move(options.uptime) : std::function<std::uint64_t()>(state::uptime_ms);
    s->own_service = options.own_service ? std::move(options.own_service)
                                         : std::function<bool(boost::urls::url_view)>([](boost::urls::url_view u) {
                                               return core::service::is_compiled_api_origin(u);
                                           });
    s->runtime = options.runtime ? options.runtime : &state::command_runtime();
    {
        auto& slot = slots();
        std::lock_guard lk(slot.mu);
        if (slot.started) return;  // once per run
        slot.started = s;
    }
    track("app_opened", {{"cold", true}});
    if (!options.periodic) return;
    std::thread([clock = s->clock, stop = s->periodic_stop.get_token()] {
        platform::set_thread_name("velto-usage");
        run_periodic(
            *clock, kSendPeriod, [stop] { send_pass(stop); }, stop);
    }).detach();
}

bool allowed() {
    const auto s = started();
    return s && allowed_in(*s);
}

void track(std::string_view name, std::span<const UsageProperty> properties) {
    const auto s = started();
    if (!s) return;
    const auto enabled = allowed_in(*s) ? core::usage::Enabled::Yes : core::usage::Enabled::No;
    check_person_in(*s);
    auto result = s->client->record(name, properties, core::usage::event_timestamp(s->clock->system_now()), enabled);
    if (const auto* recorded = std::get_if<core::usage::Recorded>(&result)) {
        if (recorded->batch_ready) send_now();
    } else if (const auto* refusal = std::get_if<core::usage::UsageRefusal>(&result)) {
        log_refusal(name, *refusal);
    }
}

void track_json(std::string_view name, const nlohmann::json& properties) { track_json_as(name, properties); }
void track_json(std::string_view name, const nlohmann::ordered_json& properties) { track_json_as(name, properties); }

void send_pass(core::base::StopToken stop) {
    const auto s = started();
    if (!s) return;
    const bool on = allowed_in(*s);
    const auto person = check_person_in(*s);
    std::optional<std::string> token;
    if (on && person) token = s->state->session->token_for_user(*person);
    if (!on || !token) {
        s->client->clear();
        return;
    }
    const auto last = s->client->send_queued(*token, std::move(stop));
    if (!last) return;
    if (const auto* dropped = std::get_if<core::usage::Dropped>(&*last))
        core::base::log_info(kTarget, "usage: {} events refused ({}), dropped", dropped->count, dropped->status);
    else if (const auto* kept = std::get_if<core::usage::Kept>(&*last))
        core::base::log_info(kTarget, "usage: {} events kept for the next try", kept->count);
}

void send_now() {
    const auto s = started();
    if (!s) return;
    (void)s->runtime->spawn_blocking([] { send_pass(); });
}

void send_soon() {
    if (const auto s = started()) pass_within(*s, kSendSoonLimit);
}

void flush_at_exit(platform::App&) {
    const auto s = started();
    if (!s) return;
    track("app_backgrounded", {{"session_seconds", uptime_now(s.get()) / 1000}});
    pass_within(*s, kExitFlushLimit);
}

std::string_view home_screen(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (state && state->session && state->session->signed_in_user()) return "home_signed_in";
    return "home_signed_out";
}

void on_window_focus(platform::App& app, std::string_view label) {
    std::string_view screen;
    if (label == "velto-local")
        screen = "web_window_local";
    else if (label == "velto")
        screen = "web_window";
    else if (label == "home")
        screen = home_screen(app);
    else
        return;
    const auto s = started();
    const std::uint64_t mark = slots().background_mark.exchange(0);
    if (mark != 0) {
        const std::uint64_t now = uptime_now(s.get());
        if (now > mark && now - mark >= kReopenAfterMs) track("app_opened", {{"cold", false}});
    }
    track_screen_viewed(screen);
}

void on_window_blur(platform::App& app, std::string_view label) {
    const auto windows = app.windows();
    for (const auto own : kOwnWindows) {
        if (own == label) continue;
        for (const auto& w : windows)
            if (w.label == own && w.focused) return;  // the focus only moved between velto's windows
    }
    const auto s = started();
    const std::uint64_t now = uptime_now(s.get());
    slots().background_mark.store(now == 0 ? 1 : now);
    track("app_backgrounded", {{"session_seconds", now / 1000}});
    send_now();
}

void track_screen_viewed(std::string_view screen) {
    const auto s = started();
    const auto now = (s ? s->clock : &core::base::system_clock())->steady_now();
    {
        auto& slot = slots();
        std::lock_guard lk(slot.screen_mu);
        if (slot.last_screen && slot.last_screen->first == screen && now - slot.last_screen->second < kScreenRepeatGap)
            return;
        slot.last_screen.emplace(std::string(screen), now);
    }
    track("screen_viewed", {{"screen", screen}});
}

void track_settings_changed(const core::settings::Settings& before, const core::settings::Settings& after) {
    const auto flag = [](std::string_view setting, bool was, bool is) {
        if (was != is) track("settings_changed", {{"setting", setting}, {"value", is}});
    };
    const auto bare = [](std::string_view setting, bool changed) {
        if (changed) track("settings_changed", {{"setting", setting}});
    };
    flag("launch_at_login", before.launchAtLogin, after.launchAtLogin);
    flag("play_sounds", before.playSounds, after.playSounds);
    flag("offer_meeting_notes", before.offerMeetingNotes, after.offerMeetingNotes);
    flag("voice_edit", before.voiceEdit, after.voiceEdit);
    text_setting_changed("cleanup", cleanup_text(before.cleanup), cleanup_text(after.cleanup));
    text_setting_changed("speech_mode", speech_mode_text(before.speechMode), speech_mode_text(after.speechMode));
    text_setting_changed("ui_language", before.uiLanguage.value_or("auto"), after.uiLanguage.value_or("auto"));
    bare("shortcut", before.shortcut != after.shortcut);
    bare("microphone", before.microphone != after.microphone);
    bare("language", before.language != after.language);
    bare("meeting_language", before.meetingLanguage != after.meetingLanguage);
}

void text_setting_changed(std::string_view setting, std::string_view before, std::string_view after) {
    static constexpr std::array<std::string_view, 9> kReported = {"de",    "en",     "raw",    "auto",    "light",
                                                                  "local", "strong", "server", "standard"};
    if (before == after) return;
    for (const auto value : kReported)
        if (value == after) return track("settings_changed", {{"setting", setting}, {"value", after}});
    // Any other text goes without its value, so that it never makes the event be refused.
    track("settings_changed", {{"setting", setting}});
}

void track_error_shown(std::string_view screen, std::string_view text_key) {
    track("error_shown", {{"screen", screen}, {"code", core::usage::error_code(text_key)}});
}

void run_periodic(core::base::Clock& clock, std::chrono::milliseconds period, const std::function<void()>& pass,
                  core::base::StopToken stop) {
    using namespace std::chrono;
    auto deadline = clock.steady_now();
    while (!stop.stop_requested()) {
        const auto now = clock.steady_now();
        if (deadline > now && !clock.sleep_for(duration_cast<milliseconds>(deadline - now), stop)) return;
        const auto tick = clock.steady_now();
        pass();
        // A late tick (the pass before it overran) starts the count afresh.
        deadline = std::max(deadline, tick) + period;
    }
}

std::shared_ptr<state::Usage> events_subsystem() { return std::make_shared<UsageEvents>(); }

namespace detail {

std::shared_ptr<core::usage::UsageClient> client() {
    const auto s = started();
    return s ? s->client : nullptr;
}

void reset() {
    auto& slot = slots();
    {
        std::lock_guard lk(slot.mu);
        if (slot.started) slot.started->periodic_stop.request_stop();
        slot.started.reset();
    }
    {
        std::lock_guard lk(slot.person_mu);
        slot.last_person.reset();
    }
    {
        std::lock_guard lk(slot.screen_mu);
        slot.last_screen.reset();
    }
    slot.background_mark.store(0);
}

}  // namespace detail

}  // namespace velto::app::usage
