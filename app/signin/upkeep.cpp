/*
 * Drives the periodic session work: each tick handles a held sign-in, then a due session check,
 * then the retry of waiting revocations. `UpkeepTimes` carries the due times between ticks, and
 * the loop object keeps itself alive through the timer.
 */
#include "app/signin/upkeep.h"

#include <filesystem>
#include <system_error>

#include "app/session/pending_revoke.h"

namespace velto::app::signin {
namespace fs = std::filesystem;
namespace {

// A clock set back gives 0 instead of wrapping: now 1000 and then 4000 yield 0, not a huge gap.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Wall-clock ms since 1970 by the session's clock (a clock before 1970 reads as 0).
std::uint64_t now_ms(const state::AppState& state) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        state.session->config().clock->system_now().time_since_epoch())
                        .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

struct Loop : std::enable_shared_from_this<Loop> {
    std::shared_ptr<state::AppState> state;
    core::base::Runtime* runtime = nullptr;
    std::shared_ptr<SessionEndUi> ui;
    UpkeepTimes times;

    void run() {
        upkeep_tick(*state, times, now_ms(*state), *ui,
                    [this] { (void)runtime->spawn_blocking([state = state] { retry_pending_revokes(*state); }); });
        // The pending timer owns the loop through this pointer. Scheduling after the tick's work
        // keeps ticks from overlapping; `runtime` is a plain pointer and must outlive them.
        auto self = shared_from_this();
        runtime->after(kUpkeepInterval, [self] { (void)self->runtime->spawn_blocking([self] { self->run(); }); });
    }
};

}  // namespace

void upkeep_tick(state::AppState& state, UpkeepTimes& times, std::uint64_t now_ms, SessionEndUi& ui,
                 const std::function<void()>& spawn_retry) {
    auto& session = *state.session;
    const auto confirmed = session.last_confirmation();
    const bool gap = since(now_ms, times.last_tick) >= kUpkeepGapMs;
    // With the last check 11 minutes ago, a confirmation 30 minutes old leaves the session alone,
    // while one 130 minutes old makes it stale.
    const bool stale = since(now_ms, times.last_check) >= kUpkeepCheckMs &&
                       (!confirmed || since(now_ms, *confirmed) >= kConfirmationHoldsMs);
    times.last_tick = now_ms;
    const bool held = session.has_held_sign_in();
    // Read before the held sign-in is worked on, so a person signed in by that step isn't checked
    // in this tick on the old state.
    const bool signed_in = session.is_signed_in();
    if (held) {
        HeldReactions reactions(state, ui);
        (void)session::await_held(state.session, reactions);
    }
    if ((gap || stale) && signed_in) {
        // Stored before the check and whatever its result, so a failing check isn't repeated every
        // minute as stale.
        times.last_check = now_ms;
        (void)settle_session(state, ui);
    }
    if (times.last_retry == 0 || since(now_ms, times.last_retry) >= kRetryEveryMs) {
        std::error_code ec;
        const auto status = fs::symlink_status(state.data_folder / session::kRevokeListFile, ec);
        if (!ec && status.type() == fs::file_type::regular) {
            // Set only when a list file was found. Until the first retry it stays 0, so a new list
            // is picked up at the next tick.
            times.last_retry = now_ms;
            spawn_retry();
        }
    }
}

void retry_pending_revokes(state::AppState& state) {
    if (auto list = state.session->revocations()) session::retry_due(state.session->client(), *list);
}

void session_upkeep(std::shared_ptr<state::AppState> state, core::base::Runtime& runtime,
                    std::shared_ptr<SessionEndUi> ui) {
    auto loop = std::make_shared<Loop>();
    loop->state = std::move(state);
    loop->runtime = &runtime;
    loop->ui = std::move(ui);
    loop->times = UpkeepTimes::starting_at(now_ms(*loop->state));
    // `run` calls shared_from_this, so the loop must already be owned by a shared_ptr.
    loop->run();
}

void spawn_sign_out_revoke_task(std::shared_ptr<state::AppState> state, core::base::Runtime& runtime,
                                std::shared_ptr<SessionEndUi> ui) {
    (void)runtime.spawn_blocking([state = std::move(state), &runtime, ui = std::move(ui)]() mutable {
        session_upkeep(std::move(state), runtime, std::move(ui));
    });
}

void revoke_at_sign_out(state::AppState& state, const std::string& token, KeptOnList kept) {
    // A token that isn't on the list is revoked with a null list.
    auto list = kept == KeptOnList::Yes ? state.session->revocations() : nullptr;
    (void)session::revoke(state.session->client(), token, list.get());
}

}  // namespace velto::app::signin
