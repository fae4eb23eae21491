#include "app/call_offer/call_offer.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/commands/command_sides.h"
#include "app/commands/meeting_commands.h"
#include "app/notify/deep_links.h"
#include "app/notify/toasts.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/ui/indicator.h"
#include "app/usage/usage.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/store/data_folder.h"
#include "platform/microphone_consent.h"
#include "platform/process.h"
#include "platform/process_control.h"

namespace velto::app::call_offer {
namespace {

namespace co = core::call_offer;

std::mutex& hooks_mutex() {
    static std::mutex mu;
    return mu;
}

OfferHooks& current_hooks() {
    static auto* hooks = new OfferHooks{[](platform::App& app) { commands::request_meeting_start(app); }};
    return *hooks;
}

std::optional<std::string> signed_in_id(const state::AppState& state) {
    if (!state.session) return std::nullopt;
    auto user = state.session->signed_in_user();
    return user ? std::optional<std::string>(std::move(user->id)) : std::nullopt;
}

template <class Read>
auto read_setting(const state::AppState& state, Read read) {
    std::lock_guard lk(state.settings->lock);
    return read(state.settings->record);
}

void open_velto(platform::App& app) { state::subsystems().tray->open_app_window(app); }

class CallOffersLive final : public state::CallOffers {
public:
    std::optional<std::string> parse_offer_link(std::string_view text) override { return co::parse_offer_link(text); }
    void open_offer_link(platform::App& app, const std::vector<std::string>& args) override {
        call_offer::open_offer_link(app, args);
    }
};

}  // namespace

void pass(WatchState& s, const WatchSides& sides, core::base::Clock::steady_time now) {
    const auto person = sides.signed_in_user_id();
    if (person != s.last_person) {
        // An offer shown to somebody else no longer answers.
        s.tracker.reset();
        sides.clear_shown_offer();
        s.last_person = person;
        if (person)
            core::base::log_info(kTarget,
                                 "call offers: a person signed in; the calls on the microphone now are not offered");
    }
    if (!person || !sides.offers_on()) {
        s.tracker.reset();
        return;
    }
    const bool busy = sides.busy();
    std::vector<co::MicUse> users;
    try {
        users = sides.microphone_users();
    } catch (const std::exception& e) {
        core::base::log_warn(kTarget, "call offers: the programs on the microphone could not be read: {}", e.what());
    }
    const auto name = co::track_call_apps(s.tracker, users, s.own_name, true, busy, now);
    if (!name) return;
    core::base::log_info(kTarget, "call app on the microphone: {}; offering meeting notes", *name);
    sides.offer(*name);
}

void watch(const WatchSides& sides, std::optional<std::string> own_name, core::base::Clock& clock,
           core::base::StopToken stop) {
    WatchState s;
    s.own_name = std::move(own_name);
    while (clock.sleep_for(kPassGap, stop)) {
        try {
            pass(s, sides, clock.steady_now());
        } catch (const std::exception& e) {
            // A pass that fails in an unforeseen way is only that pass.
            core::base::log_warn(kTarget, "call offers: a pass failed: {}", e.what());
        }
    }
}

WatchSides live_sides(platform::App& app) {
    auto live = state::LiveApp::of(app);
    WatchSides s;
    s.signed_in_user_id = [live]() -> std::optional<std::string> {
        const auto state = live->state().try_get<state::AppState>();
        return state ? signed_in_id(*state) : std::nullopt;
    };
    s.offers_on = [live] {
        const auto state = live->state().try_get<state::AppState>();
        return state && read_setting(*state, [](const auto& r) { return r.offerMeetingNotes; });
    };
    s.busy = [live] {
        return state::subsystems().meetings->running_id(*live).has_value() ||
               commands::command_sides()->recorder_recording();
    };
    s.microphone_users = [] {
        return state::command_runtime().spawn_blocking([] { return platform::microphone_apps_in_use(); }).get();
    };
    s.offer = [live](std::string_view name) { (void)offer_for_app(*live, name); };
    s.clear_shown_offer = [] { shown_offer().with([](auto& slot) { slot.reset(); }); };
    return s;
}

void start(platform::App& app) {
    auto n = state::subsystems();
    n.call_offers = offers_subsystem();
    state::set_subsystems(std::move(n));
    std::thread([sides = live_sides(app)] {
        platform::set_thread_name("velto-calls");
        watch(sides, platform::own_consent_name(), core::base::system_clock());
    }).detach();
}

state::Guarded<std::optional<co::ShownOffer>>& shown_offer() {
    static auto* slot = new state::Guarded<std::optional<co::ShownOffer>>();
    return *slot;
}

std::optional<std::string> toast_app_id(platform::App&) {
    const auto program = platform::current_executable();
    if (!program || !program->has_parent_path()) return std::nullopt;
    std::string folder = core::base::ascii_lower(program->parent_path().string());
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (folder.ends_with("target\\debug") || folder.ends_with("target\\release")) return std::nullopt;
    return std::string(core::store::kAppIdentifier);
}

bool show_offer(platform::App& app, std::string_view title, std::string_view body, std::string_view button,
                platform::RandomSource& random) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return false;
    if (!read_setting(*state, [](const auto& r) { return r.notificationsOn; })) {
        core::base::log_info(kTarget, "call offer not shown: notifications are off on this PC");
        return false;
    }
    const auto identity = toast_app_id(app);
    const auto person = signed_in_id(*state);
    if (!person) return false;
    auto token = notify::random_hex_id(co::kTokenBytes, random);
    if (!token) {
        core::base::log_warn(kTarget, "call offer not shown: no secure random source");
        return false;
    }
    const auto shown = notify::show_protocol_toast(identity.value_or(std::string(platform::kFallbackToastIdentity)),
                                                   *person, title, body, button, co::offer_link(*token));
    if (!shown) {
        core::base::log_warn(kTarget, "call offer not shown: {}", shown.error());
        // Windows refused the notice (notifications blocked, or no toast platform): the offer goes to
        // the notification area's balloon instead, where the person sees it and can start from the
        // tray. The balloon carries no link, so nothing is remembered to accept.
        app.notify(std::string(title), std::string(body));
        core::base::log_info(kTarget, "call offer: shown in the notification area instead, without its button");
        return true;
    }
    const auto at = core::base::system_clock().steady_now();
    shown_offer().with([&](auto& slot) { slot = co::ShownOffer{std::move(*token), *person, at}; });
    return true;
}

bool offer_for_app(platform::App& app, std::string_view display_name) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return false;
    const auto body = co::with_app(ui::text_for(*state, "call.offer"), display_name);
    const bool shown = show_offer(app, "velto", body, ui::text_for(*state, "call.offerButton"));
    if (shown) usage::track_screen_viewed("call_offer");
    return shown;
}

bool offer_for_calendar(platform::App& app, std::string_view title, std::string_view body) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return false;
    return show_offer(app, title, body, ui::text_for(*state, "calendar.record"));
}

OfferHooks offer_hooks() {
    std::lock_guard lk(hooks_mutex());
    return current_hooks();
}

void set_offer_hooks(OfferHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    current_hooks() = std::move(hooks);
}

void open_offer_link(platform::App& app, const std::vector<std::string>& args) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) {
        core::base::log_info(kTarget, "call offer link while velto is still starting: opening velto");
        return open_velto(app);
    }
    const auto person = signed_in_id(*state);
    std::optional<std::string> token;
    for (const auto& a : args)
        if ((token = co::parse_offer_link(a))) break;
    const auto now = core::base::system_clock().steady_now();
    bool accepted = false;
    if (person && token && !token->empty())
        shown_offer().with([&](std::optional<co::ShownOffer>& slot) {
            accepted = slot && co::offer_accepted(*slot, *token, *person, now);
            if (accepted) slot.reset();  // every link works once
        });
    if (!accepted) {
        core::base::log_info(kTarget, "call offer link that is not this offer's: opening velto");
        return open_velto(app);
    }
    usage::track("control_used", {{"screen", "call_offer"}, {"control", "call_offer_accepted"}, {"via", "click"}});
    const auto start_meeting = offer_hooks().start_meeting;
    app.post([live = state::LiveApp::of(app), start_meeting] {
        if (state::subsystems().meetings->running_id(*live)) {
            core::base::log_info(kTarget, "call offer: a meeting already records; nothing started");
            return;
        }
        start_meeting(*live);
    });
}

std::shared_ptr<state::CallOffers> offers_subsystem() { return std::make_shared<CallOffersLive>(); }

}  // namespace velto::app::call_offer
