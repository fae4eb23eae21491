#include "app/calendar/calendar_prompts.h"

#include <thread>

#include "app/calendar/coming_up_store.h"
#include "app/session/gone_questions.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/calendar/nudges.h"
#include "core/service/client.h"
#include "platform/process.h"

namespace velto::app::calendar {
namespace {

namespace cal = core::calendar;
using core::service::ApiError;

std::int64_t unix_ms(core::base::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
}

}  // namespace

std::chrono::seconds pass(PromptState& state, const PromptSides& sides, core::base::Clock& clock) {
    std::optional<cal::PassFailure> failure;
    // Only the first counted error of a pass decides its wait.
    const auto count = [&](const ApiError& error) {
        if (!failure) failure = cal::counted_failure(error);
    };
    const auto done = [&] { return cal::wait_after_pass(state.failures, failure); };

    const auto user = sides.signed_in_user();
    if (user != state.person) {
        state.shown.clear();
        state.passes = 0;
        state.person = user;
        if (hand_coming_up_to(user)) sides.rebuild_menu();
    }
    if (!user) return done();
    const auto token = sides.token_for_user(*user);
    if (!token) return done();
    const auto still_theirs = [&] { return sides.signed_in_user() == user; };

    if (state.passes % kFetchEvery == 0) {
        const auto now = unix_ms(clock);
        auto answer = sides.calendar_events(*token, now - kFetchBefore, now + cal::kLookAhead);
        const bool same = still_theirs();
        if (!same)
            core::base::log_info(kTarget,
                                 "coming up: the answer was for a person who is not signed in any more; dropped");
        if (!answer) {
            count(answer.error());
            core::base::log_info(kTarget, "coming up: {}", answer.error().display());
        } else if (same) {
            const auto fresh = unix_ms(clock);
            std::vector<cal::ComingUpEvent> list;
            if (answer->connected != false) list = cal::coming_up_from_events(answer->events, fresh);
            auto labels = sides.labels(list, fresh);
            if (set_coming_up(*user, std::move(list), std::move(labels))) sides.rebuild_menu();
        }
    } else {
        const auto now = unix_ms(clock);
        auto list = coming_up();
        std::erase_if(list, [&](const cal::ComingUpEvent& e) { return e.end <= now; });
        auto labels = sides.labels(list, now);
        if (set_coming_up(*user, std::move(list), std::move(labels))) sides.rebuild_menu();
    }
    ++state.passes;

    const auto nudges = sides.meeting_nudges(*token);
    if (!nudges) {
        count(nudges.error());
        core::base::log_info(kTarget, "meeting reminders: {}", nudges.error().display());
        return done();
    }
    if (!still_theirs()) return done();
    const auto due = cal::next_nudge(*nudges, state.shown, sides.busy());
    if (!due) return done();

    const auto language = sides.language();
    const auto switches = sides.ui_state(*token);
    bool hide = true;
    if (switches)
        hide = cal::hides_title(*switches);
    else
        core::base::log_info(kTarget, "lock-screen switch not read ({}): the reminder names no meeting",
                             switches.error().display());
    if (!still_theirs()) return done();
    const auto text = cal::nudge_text(app::ui::ui_words::text(language, "calendar.nudge"),
                                      app::ui::ui_words::text(language, "calendar.untitled"), *due, hide);
    core::base::log_info(kTarget, "meeting reminder shown ({} min ahead)", cal::minutes_until(*due, unix_ms(clock)));
    if (sides.offer(text, std::string(app::ui::ui_words::text(language, "calendar.ready"))))
        cal::remember_nudge(state.shown, cal::nudge_key(*due));
    return done();
}

void run(const PromptSides& sides, core::base::Clock& clock, core::base::StopToken stop) {
    PromptState state;
    while (!stop.stop_requested()) {
        const auto wait = pass(state, sides, clock);
        for (auto waited = std::chrono::seconds(0); waited < wait; waited += kWatchPerson) {
            if (!clock.sleep_for(kWatchPerson, stop)) return;
            if (sides.signed_in_user() != state.person) break;
        }
    }
}

PromptSides live_sides(platform::App& app, LiveJoins joins) {
    auto live = state::LiveApp::of(app);
    const auto app_state = [live] { return live->state().try_get<state::AppState>(); };
    PromptSides s;
    s.signed_in_user = [app_state]() -> std::optional<std::string> {
        const auto state = app_state();
        return state && state->session ? session::signed_in_id(*state->session) : std::nullopt;
    };
    s.token_for_user = [app_state](std::string_view id) -> std::optional<std::string> {
        const auto state = app_state();
        return state && state->session ? state->session->token_for_user(id) : std::nullopt;
    };
    const auto no_client = [] { return ApiError::network("the service client is gone"); };
    s.calendar_events = [app_state, no_client](
                            const std::string& token, std::int64_t from,
                            std::int64_t to) -> std::expected<core::service::CalendarEvents, ApiError> {
        const auto state = app_state();
        if (!state || !state->api) return std::unexpected(no_client());
        return state->api->calendar_events(token, from, to);
    };
    s.meeting_nudges = [app_state,
                        no_client](const std::string& token) -> std::expected<core::service::MeetingNudges, ApiError> {
        const auto state = app_state();
        if (!state || !state->api) return std::unexpected(no_client());
        return state->api->meeting_nudges(token);
    };
    s.ui_state = [app_state, no_client](const std::string& token) -> std::expected<core::service::UiState, ApiError> {
        const auto state = app_state();
        if (!state || !state->api) return std::unexpected(no_client());
        return state->api->ui_state(token, "notifications.");
    };
    s.labels = [live](const std::vector<cal::ComingUpEvent>& list, std::int64_t now) {
        return coming_up_labels(*live, list, now);
    };
    s.rebuild_menu = [live] { state::subsystems().tray->refresh(*live); };
    s.busy = [live, recorder = std::move(joins.recorder_recording)] {
        return state::subsystems().meetings->running_id(*live).has_value() || (recorder && recorder());
    };
    s.language = [app_state] {
        const auto state = app_state();
        return state ? ui::text_language(*state) : std::string("en");
    };
    s.offer = [live, offer = std::move(joins.offer)](const std::string& first, const std::string& second) {
        return offer && offer(*live, first, second);
    };
    return s;
}

void start(platform::App& app, LiveJoins joins) {
    // The task lives as long as the process; it reaches the shell only while the shell lives.
    std::thread([sides = live_sides(app, std::move(joins))] {
        platform::set_thread_name("velto-calendar");
        run(sides, core::base::system_clock());
    }).detach();
}

}  // namespace velto::app::calendar
