/*
 * Drives a recorder over a shared link: one path sends start and stop commands, the other follows
 * what the recorder reports. On a new link, the hook set by install_recording stores the link's
 * generation and spawns follow_recording_state, which feeds replies and clock readings to
 * FollowerRules. The rules act through AppEffects and ask it whether their link is still the
 * followed one, so an older follower goes quiet when a newer link takes over. Bar presses reach
 * record_control, which runs control_on_link while holding the session's step.
 */
#include "app/velto_connect/recording.h"

#include <mutex>
#include <random>

#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/section.h"
#include "app/velto_connect/slots.h"
#include "app/velto_import/recording_flag.h"
#include "app/velto_import/take_control.h"
#include "core/base/log.h"
#include "core/recorder/wire.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kRecordingTarget = "velto_windows_lib::velto_connect::flow";
using core::recorder::McuReply;
using core::recorder::RecordState;
using core::recorder::Replies;
namespace recording_state = core::recorder::recording_state;
using E = RecordControlError;
using Outcome = RecordControlOutcome;

// The size test comes before the index, so a one-field reply is simply not an error report.
bool is_error_report(const McuReply& m) {
    return (m.word() == "DISK" || m.word() == "REC") && m.fields.size() >= 2 && m.fields[1] == "ERR";
}

// "STE&0" standby, "STE&1" recording; anything else none.
std::optional<bool> state_answer(const std::optional<McuReply>& reply) {
    // The count must be exactly two: a reply with a third field is treated as no answer, even if
    // it starts with "STE" and "1".
    if (!reply || reply->fields.size() != 2 || reply->fields[0] != "STE") return std::nullopt;
    if (reply->fields[1] == "1") return true;
    if (reply->fields[1] == "0") return false;
    return std::nullopt;
}

// Other error kinds, and a success without a reply, return false; the callers then treat the state
// as unknown rather than the link as lost.
bool dropped(const std::expected<std::optional<McuReply>, core::recorder::LinkError>& r) {
    return !r && r.error().kind == core::recorder::LinkErrorKind::Dropped;
}

// Expects the caller to hold the session step and to have checked that the connection exists and
// its link is up, since the link pointer is dereferenced at once.
Outcome control_on_link(core::recorder::RecorderConnection& held, core::base::Clock& clock, bool want) {
    auto& link = *held.link();
    // Subscribed before the question goes out, so whatever the recorder says between its answer
    // and the command is waiting in the queue and can be checked before sending.
    auto replies = link.replies();
    auto watch = link.state();
    const auto asked = link.request(core::recorder::wire::kStandbyCommand, "STE", kStateAnswerWait);
    if (dropped(asked)) return Outcome::failed(E::LinkLost);
    const auto recording = asked ? state_answer(*asked) : std::nullopt;
    // Without a clear answer no command is sent, because it might repeat or undo what the recorder
    // is already doing.
    if (!recording) return Outcome::failed(E::StateUnknown);
    if (*recording == want) return Outcome::already_there();
    // What already waits: a change or an error report before the command means the recorder moved.
    for (;;) {
        auto item = replies.try_next();
        if (!item) break;
        if (std::holds_alternative<Replies::Closed>(*item)) return Outcome::failed(E::LinkLost);
        // Replies lost before the command could have held a state change, so the answer above
        // can't be relied on. After the command, a loss is only skipped, because the closing
        // question covers it.
        if (std::holds_alternative<Replies::Lost>(*item)) return Outcome::failed(E::StateUnknown);
        const auto& m = std::get<McuReply>(*item);
        if (recording_state::from_control_reply(m) != RecordState::Unknown || is_error_report(m))
            return Outcome::failed(E::Moved);
    }
    const auto sent = link.send(want ? core::recorder::wire::kStartCommand : core::recorder::wire::kStopCommand);
    // Other send errors don't end the run: the recorder may still answer, and the closing question
    // settles the result if it doesn't.
    if (!sent && sent.error().kind == core::recorder::LinkErrorKind::Dropped) return Outcome::failed(E::LinkLost);
    const auto deadline = clock.steady_now() + kRecordAnswerWait;
    // One waker serves both the replies and the link state, so a single wait covers either.
    auto waker = std::make_shared<core::base::Waker>();
    replies.add_waker(waker);
    watch.add_waker(waker);
    std::optional<E> recorded;
    while (!recorded) {
        // The version is read before looking, so a reply that lands between the look and the wait
        // counts as new and isn't slept through.
        const auto seen = waker->version();
        if (auto item = replies.try_next()) {
            if (std::holds_alternative<Replies::Closed>(*item)) return Outcome::failed(E::LinkLost);
            if (std::holds_alternative<Replies::Lost>(*item)) continue;
            const auto& m = std::get<McuReply>(*item);
            // An error report means a start failed, but a stop is taken as done, as the recorder
            // is then not expected to be recording.
            if (is_error_report(m)) return want ? Outcome::failed(E::Failed) : Outcome::done();
            if (m.word() == "STA" || m.word() == "STO") {
                const auto st = recording_state::from_control_reply(m);
                if (st == RecordState::Unknown) continue;
                // Starting with a reply that says Recording gives true == true, so the run is done
                // and carries the take's name. The same reply while stopping gives true == false,
                // which is recorded as Conflict and ends the loop.
                if ((st == RecordState::Recording) == want)
                    return Outcome::done(want ? recording_state::started_take_name(m) : std::nullopt);
                recorded = E::Conflict;
            }
            continue;
        }
        // Reached only when no reply is waiting, so an answer queued before the link dropped or
        // the deadline passed still decides the outcome.
        if (watch.value() || watch.closed()) return Outcome::failed(E::LinkLost);
        if (clock.steady_now() >= deadline) {
            recorded = E::NoAnswer;
            break;
        }
        (void)waker->wait_until(clock, deadline, seen);
    }
    // Both Conflict and NoAnswer come here. If the recorder now reports the wanted state, the
    // press counts as done, though without a take name; otherwise the earlier reason is returned,
    // even when this question goes unanswered.
    const auto again = link.request(core::recorder::wire::kStandbyCommand, "STE", kStateAnswerWait);
    if (dropped(again)) return Outcome::failed(E::LinkLost);
    const auto now_recording = again ? state_answer(*again) : std::nullopt;
    if (now_recording && *now_recording == want) return Outcome::done();
    return Outcome::failed(*recorded);
}

Reported reported_of(RecordState s) {
    switch (s) {
        case RecordState::Recording: return Reported::Recording;
        case RecordState::NotRecording: return Reported::NotRecording;
        case RecordState::Unknown: break;
    }
    return Reported::Unknown;
}

void log_stopped(bool ended) {
    if (ended)
        core::base::log_info(kRecordingTarget, "Your velto: a recording ended, its import starts now");
    else
        core::base::log_info(kRecordingTarget, "Your velto: the recording is paused here, its takes wait for End");
}

// Carries the link number this follower was started for. following() compares it with the
// process-wide number, while session_current() asks the session itself. App and session are held
// by reference, so both must outlive the follower.
class AppEffects final : public FollowerEffects {
public:
    AppEffects(platform::App& app, core::recorder::RecorderSession& session, std::uint64_t link)
        : app_(app), session_(session), link_(link) {}
    bool following() override { return current_link_generation().load() == link_; }
    bool session_current() override { return session_.is_current_generation(link_); }
    void set_flag(bool on) override { velto_import::set_recording(&app_, on); }
    void show_recording() override { velto_import::show_recording(app_); }
    bool recorder_stopped() override { return velto_import::recorder_stopped(app_); }
    void start_pass() override { link_up_hooks().request_import_pass(); }
    bool bar_holds_take() override { return velto_import::bar_holds_take(); }
    void clear_unconfirmed() override { recording_unconfirmed().store(false); }

private:
    platform::App& app_;
    core::recorder::RecorderSession& session_;
    std::uint64_t link_;
};

// The re-check sleeps and asks questions, so it runs as a task of its own and the follower can
// keep reading replies meanwhile.
void spawn_recheck(platform::App& app, core::recorder::RecorderSession& session, std::string person,
                   std::uint64_t link) {
    (void)state::command_runtime().spawn_blocking([handle = state::LiveApp::of(app), &session, person, link] {
        recheck_after_missed_frames(*handle, session, person, link);
    });
}

}  // namespace

Outcome record_control(core::recorder::RecorderSession& session, const std::optional<std::string>& person,
                       bool want_recording) {
    if (!person) return Outcome::failed(E::NotConnected);
    auto step = session.step_within(kRecordLockWait);
    if (!step) return Outcome::failed(E::Busy);
    auto& held = step->connection();
    // Checked while the step is held, so the person and the link belong to the same connection
    // that the command will use.
    if (!held || !core::recorder::same_person(person, held->person()) || !held->link_is_up())
        return Outcome::failed(E::NotConnected);
    const auto outcome = control_on_link(*held, session.clock(), want_recording);
    // Read before the step is released, because `held` refers into the step and must not be
    // touched after the reset.
    const bool dead = !held->link_is_up();
    step.reset();
    // A link found dead is given up as lost, not as never made.
    if (dead) (void)session.check_link(person);
    return outcome;
}

Outcome record_control(const state::AppState& state, bool want_recording) {
    return record_control(core::recorder::RecorderSession::flow(), signed_in_person_tag(state), want_recording);
}

std::atomic<std::uint64_t>& current_link_generation() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}
std::atomic<bool>& recording_unconfirmed() {
    static std::atomic<bool> flag{false};
    return flag;
}
std::atomic<bool>& missed_frames_recheck() {
    static std::atomic<bool> mark{false};
    return mark;
}

// Applies one reported state. From Unknown, a first Recording only starts the settle time; the
// next one finds `last` already known and shows the recording at once. Recording after
// NotRecording is also shown at once. `shown` changes even when the link is no longer followed,
// but the effects are then left out.
void FollowerRules::update(FollowerEffects& fx, Reported state, Instant at) {
    if (state == Reported::Recording) {
        // A Recording within the settle time cancels a pending end: `shown` stays true, so the bar
        // never hears of a brief "not recording".
        not_recording_since.reset();
        if (!shown) {
            if (last == Reported::Unknown) {
                if (!recording_since) recording_since = at;
            } else {
                recording_since.reset();
                shown = true;
                if (fx.following()) {
                    fx.set_flag(true);
                    fx.show_recording();
                }
            }
        }
    } else if (state == Reported::NotRecording) {
        recording_since.reset();
        if (last == Reported::Recording && shown) ended_while_shown = true;
        // The time of the first NotRecording is kept, so repeated reports don't push the end back.
        // With nothing shown and no end outstanding there is nothing to time.
        if ((shown || ended_while_shown) && !not_recording_since) not_recording_since = at;
    } else {
        // An Unknown report leaves `last` and both times alone, so an unrelated reply can't break
        // a running settle time.
        return;
    }
    last = state;
}

// Turns elapsed time into state. With a first Recording at 10 s, a call at 11.9 s does nothing and
// one at 12 s shows it. The two branches never compete, since update clears one time whenever it
// sees the opposite state.
void FollowerRules::timer(FollowerEffects& fx, Instant now) {
    if (recording_since && last == Reported::Recording && now - *recording_since >= kSettle) {
        recording_since.reset();
        if (!shown) {
            shown = true;
            if (fx.following()) {
                fx.set_flag(true);
                fx.show_recording();
            }
        }
    } else if (not_recording_since && last == Reported::NotRecording && now - *not_recording_since >= kSettle) {
        not_recording_since.reset();
        if (shown) {
            shown = false;
            if (fx.following()) fx.set_flag(false);
        }
        // The flag is already off when the bar is told of the end. The mark is cleared first, so
        // one end is reported once, and a pass starts only if the recording really ended rather
        // than paused.
        if (ended_while_shown && fx.following()) {
            ended_while_shown = false;
            const bool ended = fx.recorder_stopped();
            log_stopped(ended);
            if (ended) fx.start_pass();
        }
    }
}

// Lifts the import's wait once the unconfirmed state is decided: either a recording shows, or
// NotRecording has stood for the settle time. Does nothing when the state was never unconfirmed or
// the link has moved on.
void FollowerRules::settle(FollowerEffects& fx, Instant now) {
    if (!unconfirmed || !fx.following() || !fx.session_current()) return;
    if (!shown && !(unconfirmed_not_recording_since && now - *unconfirmed_not_recording_since >= kSettle)) return;
    unconfirmed = false;
    core::base::log_info(kRecordingTarget, "Your velto: its recording state is settled, the import may look");
    fx.clear_unconfirmed();
    // While the bar holds a take no pass starts here; the end of that recording starts it instead.
    if (!fx.bar_holds_take()) fx.start_pass();
}

// The order matters: update sets the times that timer judges, and settle reads the `shown` that
// timer may just have changed.
void FollowerRules::reported(FollowerEffects& fx, Reported state, Instant at) {
    update(fx, state, at);
    if (unconfirmed) {
        if (state == Reported::Recording) unconfirmed_not_recording_since.reset();
        if (state == Reported::NotRecording && !unconfirmed_not_recording_since) unconfirmed_not_recording_since = at;
    }
    timer(fx, at);
    settle(fx, at);
}

// Forgets what was shown, because the lost replies may have held a start or a stop.
bool FollowerRules::missed(FollowerEffects& fx) {
    core::base::log_info(kRecordingTarget, "Your velto: frames were missed, its recording state starts afresh");
    recording_since.reset();
    not_recording_since.reset();
    shown = false;
    ended_while_shown = false;
    last = Reported::Unknown;
    if (!fx.following()) return false;
    fx.set_flag(false);
    // The exchange runs last, so the mark is taken only when a re-check is needed. If one is
    // already under way it returns true, and no second one starts.
    return fx.bar_holds_take() && !missed_frames_recheck().exchange(true);
}

// Looks again after a second at most, or sooner if a settle time runs out. At 10.0 s with
// recording_since at 8.5 s the result is 10.5 s; with 7.0 s the due time of 9.0 s is past, so it
// is raised to 10.0 s.
FollowerRules::Instant FollowerRules::next_look(Instant now) const {
    auto at = now + std::chrono::seconds(1);
    if (recording_since) at = std::min(at, *recording_since + kSettle);
    if (not_recording_since) at = std::min(at, *not_recording_since + kSettle);
    return std::max(at, now);
}

// Blocks its thread until the link ends, a newer link takes over or the runtime shuts down, so it
// belongs on a blocking task.
void follow_recording_state(platform::App& app, core::recorder::RecorderSession& session, std::string person,
                            std::uint64_t link_number, Replies::Subscription replies,
                            core::base::Watch<bool>::Receiver link_state) {
    auto& clock = session.clock();
    AppEffects fx(app, session, link_number);
    FollowerRules rules;
    const std::optional<std::string> who = person;
    auto ask = [&]() -> std::optional<Reported> {
        switch (session.ask_record_state(who)) {
            case core::recorder::RecordStateAnswer::Standby: return Reported::NotRecording;
            case core::recorder::RecordStateAnswer::Recording: return Reported::Recording;
            // Every other answer counts as silence, not as "not recording".
            default: return std::nullopt;
        }
    };
    const auto first = ask();
    const bool silent = !first;
    bool ended_early = false;
    if (!fx.following()) ended_early = true;
    if (!ended_early) {
        if (first) {
            rules.update(fx, *first, clock.steady_now());
            // The rules start at Unknown, so a first Recording is timed but not yet shown and
            // needs the second answer below.
            if (*first == Reported::Recording && !rules.shown) {
                clock.sleep_for(kSettle);
                rules.unconfirmed = true;
                if (fx.following() && fx.session_current()) {
                    if (const auto second = ask()) {
                        // A second Recording is shown at once; a NotRecording clears the pending
                        // start. If no answer comes, `unconfirmed` stays set and the timer and
                        // settle rules in the loop decide.
                        rules.update(fx, *second, clock.steady_now());
                        rules.unconfirmed = false;
                    }
                }
            }
        }
        core::base::log_info(kRecordingTarget, "Your velto: on the new link it is {}",
                             silent              ? "silent about recording"
                             : rules.unconfirmed ? "unconfirmed, the import waits"
                             : rules.shown       ? "recording"
                                                 : "not recording");
        // A silent recorder passes here too, so the import isn't held up by one that doesn't
        // answer.
        if (fx.following() && fx.session_current() && !rules.unconfirmed) {
            fx.clear_unconfirmed();
            if (!fx.bar_holds_take()) fx.start_pass();
        }
        auto waker = std::make_shared<core::base::Waker>();
        replies.add_waker(waker);
        link_state.add_waker(waker);
        std::mt19937 order(std::random_device{}());
        const auto ending = state::command_runtime().ending();
        while (fx.following() && fx.session_current() && !ending.stop_requested()) {
            const auto seen = waker->version();
            bool looked = false;
            bool over = false;
            // The reply and the link state are looked at in a random order, so neither starves.
            const bool replies_first = (order() & 1U) != 0;
            for (int i = 0; i < 2 && !looked && !over; ++i) {
                // With replies_first true, i = 0 looks at the replies and i = 1 at the link; with
                // false, i = 0 gives true == false, so the link comes first. The second look
                // happens only if the first found nothing.
                if ((i == 0) == replies_first) {
                    if (auto item = replies.try_next()) {
                        looked = true;
                        if (std::holds_alternative<Replies::Closed>(*item)) {
                            over = true;
                        } else if (std::holds_alternative<Replies::Lost>(*item)) {
                            // The timer and settle rules run after a loss as well, in step with
                            // the handling of an ordinary reply.
                            if (rules.missed(fx)) spawn_recheck(app, session, person, link_number);
                            rules.timer(fx, clock.steady_now());
                            rules.settle(fx, clock.steady_now());
                        } else {
                            const auto& m = std::get<McuReply>(*item);
                            // Noted before the state is reported, because that report can show the
                            // recording bar.
                            if (auto name = recording_state::take_name(m)) velto_import::note_take_name(*name);
                            rules.reported(fx, reported_of(recording_state::from_message(m)), clock.steady_now());
                        }
                    }
                } else if (link_state.changed() || link_state.closed()) {
                    looked = true;
                    if (link_state.closed() || link_state.value()) over = true;
                }
            }
            if (over) break;
            // Goes round again without waiting until both sources are drained; the timed rules
            // below run when nothing is left.
            if (looked) continue;
            const auto now = clock.steady_now();
            rules.timer(fx, now);
            rules.settle(fx, now);
            (void)waker->wait_until(clock, rules.next_look(now), seen, ending);
            // The wait may have ended because a settle time ran out, so the rules run again with a
            // fresh clock reading.
            rules.timer(fx, clock.steady_now());
            rules.settle(fx, clock.steady_now());
        }
    }
    auto expected = link_number;
    // Cleans up only if this link is still the followed one. If link 7 ends after 8 was stored,
    // the exchange fails and the newer link's flag and bar are left alone.
    if (current_link_generation().compare_exchange_strong(expected, 0)) {
        velto_import::link_ended(app);
        velto_import::set_recording(&app, false);
        if (rules.unconfirmed) fx.clear_unconfirmed();
    }
}

// Asks twice, a settle time apart, and acts only if both answers are Standby, so one stray answer
// can't end a take.
void recheck_after_missed_frames(platform::App& app, core::recorder::RecorderSession& session, std::string person,
                                 std::uint64_t link_number) {
    // The destructor releases the mark on every return path; otherwise an early return would block
    // later re-checks.
    struct ClearMark {
        ~ClearMark() { missed_frames_recheck().store(false); }
    } clear_mark;
    const std::optional<std::string> who = person;
    // Asked again after the sleep, since the link may have been replaced or the bar may have let
    // go of the take meanwhile.
    auto still = [&] {
        return current_link_generation().load() == link_number && session.is_current_generation(link_number) &&
               velto_import::bar_holds_take();
    };
    if (!still()) return;
    if (session.ask_record_state(who) != core::recorder::RecordStateAnswer::Standby) return;
    session.clock().sleep_for(kSettle);
    if (!still()) return;
    if (session.ask_record_state(who) != core::recorder::RecordStateAnswer::Standby) return;
    if (!session.is_current_generation(link_number) || !velto_import::bar_holds_take()) return;
    missed_frames_recheck().store(false);
    core::base::log_info(kRecordingTarget, "Your velto: after missed frames it says it is not recording");
    const bool ended = velto_import::recorder_stopped(app);
    // False means the bar only paused, so its takes aren't imported yet.
    if (ended) {
        core::base::log_info(kRecordingTarget, "Your velto: a recording ended, its import starts now");
        link_up_hooks().request_import_pass();
    }
}

void install_recording() {
    static std::once_flag once;
    std::call_once(once, [] {
        change_link_up_hooks([](LinkUpHooks& h) {
            h.follow_recording = [](const std::string& person, const std::string&) {
                const auto app = application();
                if (!app) return;
                auto& session = core::recorder::RecorderSession::flow();
                auto handle = session.current_link_for(person);
                if (!handle) return;
                // Stored before the new follower starts: the older one sees a foreign number,
                // stops acting, and can't reset it to 0 when it ends.
                current_link_generation().exchange(handle->generation);
                velto_import::set_recording(app.get(), false);
                // Set before the follower is spawned, so the import already waits while the first
                // question is still unanswered.
                recording_unconfirmed().store(true);
                (void)state::command_runtime().spawn_blocking([app, &session, person, generation = handle->generation,
                                                               replies = std::make_shared<Replies::Subscription>(
                                                                   std::move(handle->replies)),
                                                               watch = std::move(handle->state)]() mutable {
                    // The subscription and the link watch are moved in, so this task can run only
                    // once. The captured app handle is kept for the whole run of the follower.
                    follow_recording_state(*app, session, person, generation, std::move(*replies), std::move(watch));
                });
            };
        });
        velto_import::change_bar_hooks([](velto_import::BarHooks& h) {
            h.record_control = [](bool start) {
                const auto app = application();
                const auto state = app ? app->state().try_get<state::AppState>() : nullptr;
                // A press with no application or no app state is answered as not connected,
                // without reaching the session.
                if (!state) return Outcome::failed(E::NotConnected);
                return record_control(*state, start);
            };
            h.colour = [] { return linked_colour(); };
            h.request_pass = [] { link_up_hooks().request_import_pass(); };
        });
        change_grant_hooks([](GrantHooks& h) {
            h.grant_bar_presses = [](platform::App& app) { velto_import::grant_bar_presses(app); };
        });
    });
}

}  // namespace velto::app::velto_connect::flow
