// The two-step set-up of a new recorder from the test page: prepare (nothing goes to the recorder;
// a new recorder gets its set-up reservation), then finish once the person typed the recorder's ID
// ending, or cancel. The prepared set-up is held for the window under a handle; cancel, a new
// prepare and the window's close give its reservation back.
#include "app/recorder_test/new_setup.h"

#include <fmt/format.h>

#include <mutex>

#include "app/recorder_test/bodies.h"
#include "app/recorder_test/section.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_setup/finish.h"
#include "core/recorder_setup/prepare.h"
#include "platform/bluetooth.h"
#include "platform/recorder_link.h"

namespace velto::app::recorder_test {
namespace {

namespace rs = core::recorder_setup;
namespace rec = core::recorder;

// The one prepared set-up of the window.
struct HeldSetup {
    // The name prepare answers with; finish must send it back, so a page that still shows an older
    // set-up can't finish a newer one.
    std::string handle;
    rs::PreparedSetup prepared;
    // The recorder as picked at prepare. Finish uses this copy, so a scan run in between, which
    // replaces the rows, can't change which recorder is set up.
    rec::PickedRecorder picked;
};
// `mu` guards both `held` and `count`. An empty `held` means nothing is prepared.
struct SetupSlot {
    std::mutex mu;
    std::optional<HeldSetup> held;
    // Only goes up, so no two set-ups of one process share a handle.
    std::uint64_t count = 0;
};
SetupSlot& setup_slot() {
    static SetupSlot slot;
    return slot;
}

// Moves the set-up out of the slot. Without a handle it takes whatever is held; with one it takes
// only an exact match. Once "setup-2" is held, a late finish for "setup-1" gets nothing and
// "setup-2" stays where it is.
std::optional<HeldSetup> take_held(std::optional<std::string_view> handle) {
    auto& slot = setup_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.held || (handle && slot.held->handle != *handle)) return std::nullopt;
    // The exchange empties the slot under the same lock, so when finish and cancel race only one
    // of them gets the set-up and its reservation is used or given back once.
    return std::exchange(slot.held, std::nullopt);
}

// One link maker for the whole process, so each step's context shares it.
std::shared_ptr<rec::LinkMaker> setup_links() {
    static const auto maker =
        std::make_shared<rec::LinkMaker>(platform::system_port_maker(), core::base::system_clock());
    return maker;
}

// The context of one step; `calls` none when no server may be asked (the refusal is logged).
rs::SetupContext setup_context(const std::shared_ptr<state::AppState>& state, StepLines& lines) {
    auto& shared = services(state.get());
    // The context holds raw pointers to the marks. They stay valid because services() never drops
    // an entry it has made.
    rs::SetupContext ctx(shared.keys);
    ctx.person = current_person(state.get());
    // `person` is who is signed in as the step begins, while this callback looks again at each
    // call, so a change of person during the step can be noticed. It holds the state by shared
    // pointer to keep it alive for as long as the callback exists.
    ctx.signed_in_person = [state] { return current_person(state.get()); };
    ctx.refusals = shared.refusals.get();
    ctx.conflicts = shared.conflicts.get();
    ctx.notes = shared.notes;
    ctx.bluetooth = platform::bluetooth_report;
    ctx.links = setup_links();
    // The reporter shares the step's line list, so what the set-up code reports ends up in this
    // command's answer.
    ctx.reporter = lines.reporter();
    auto client = setup_client(choose_server(state.get()));
    if (client.client)
        ctx.calls = std::make_shared<rs::ClientSetupCalls>(std::move(*client.client));
    else
        lines.add("no set-up server can be asked: " + client.refusal);
    return ctx;
}

std::string_view result_word(const rs::SetupOutcome& outcome) {
    switch (outcome.kind) {
        case rs::SetupOutcome::Kind::Done: return "ok";
        case rs::SetupOutcome::Kind::Stopped: return "stopped";
        case rs::SetupOutcome::Kind::TestFailed: return "failed";
    }
    return "failed";
}

Json step(std::string_view result, std::string_view message, const StepLines& lines,
          const std::optional<std::string>& mark = std::nullopt) {
    Json out{{"result", result}, {"message", message}, {"lines", lines.json()}};
    if (mark) out["mark"] = *mark;
    return out;
}

// Turns the end of a set-up into an answer, both for a prepare that stopped and for a finish. Only
// Done has a fixed message; the other kinds bring their own text.
Json result_step(const rs::SetupResult& result, const StepLines& lines) {
    const auto word = result_word(result.outcome);
    const std::string message = result.outcome.kind == rs::SetupOutcome::Kind::Done
                                    ? "The velto is set up: this PC's key is stored, sent and confirmed."
                                    : result.outcome.text;
    return step(word, message, lines, result.mark);
}

// The views point at string literals, so they outlive the context and the set-up they were made
// from.
std::string_view give_back_text(rs::GiveBack given) {
    switch (given) {
        case rs::GiveBack::GivenBack: return "Cancelled. The set-up reservation was given back.";
        case rs::GiveBack::NotGivenBack: return "Cancelled. The set-up reservation could not be given back; it lapses.";
        case rs::GiveBack::Kept: return "Cancelled. A key was stored meanwhile, so the reservation is kept.";
        case rs::GiveBack::NoReservation: break;
    }
    return "Cancelled. Nothing was reserved.";
}

// Gives a taken set-up back to the service; the answer's words.
std::string_view release_held(HeldSetup held, const std::shared_ptr<state::AppState>& state, StepLines& lines) {
    auto ctx = setup_context(state, lines);
    return give_back_text(rs::cancel(ctx, std::move(held.prepared)));
}

}  // namespace

bool setup_offered() { return true; }

Answer new_prepare_body(Args& a) {
    // Here `handle` is the address of a scan row, not the "setup-1" kind of handle this command
    // gives out.
    const auto handle = a.text("handle");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    StepLines lines;
    // A new prepare replaces the one held: its reservation goes back first.
    if (auto old = take_held(std::nullopt)) (void)release_held(std::move(*old), state, lines);
    std::optional<ScanRow> row;
    std::vector<rec::ScannedRecorder> scan;
    {
        // Copies the picked row and the whole scan under the section's lock and lets go of it
        // before prepare runs, so a slow prepare doesn't block others that need the rows.
        auto& s = section();
        std::lock_guard lk(s.mu);
        for (const auto& r : s.rows) {
            scan.push_back({r.address, r.name});
            if (r.address == handle) row = r;
        }
    }
    // By now an earlier set-up has already been given back, so picking an unknown row still ends
    // the one that was held.
    if (!row) return step("stopped", "Scan first, then pick a velto.", lines);
    // The last field is true for every address type but "public", so a type the scan reported as
    // "unknown" is treated like a random one.
    const rec::PickedRecorder picked{row->name, row->name, row->address, row->address_type != "public"};
    auto ctx = setup_context(state, lines);
    auto prepared = rs::prepare(ctx, picked, scan, false);
    if (!prepared) return result_step(prepared.error(), lines);

    // These values are read out first because the prepared set-up is moved into the slot below and
    // must not be read after that.
    const bool takeover = prepared->takeover;
    // The reservation's details count only when one was really made; with any other kind `removed`
    // is false.
    const bool removed = prepared->reservation.kind == rs::ReservationOutcome::Kind::Reserved &&
                         prepared->reservation.reservation.removed_recently;
    const auto ending = prepared->ending;
    std::string held_handle;
    {
        auto& slot = setup_slot();
        std::lock_guard lk(slot.mu);
        // The count is raised under the lock that also stores the set-up: the first prepare gives
        // "setup-1", the next "setup-2".
        held_handle = fmt::format("setup-{}", ++slot.count);
        slot.held = HeldSetup{held_handle, std::move(*prepared), picked};
    }
    Json out = step("confirm", "Type the velto's ID ending to go on. Nothing was sent to the velto yet.", lines);
    out["confirm"] =
        Json{{"handle", held_handle}, {"word", ending}, {"takeover", takeover}, {"removedRecently", removed}};
    return out;
}

Answer new_finish_body(Args& a) {
    const auto handle = a.text("handle");
    const auto typed = a.text("typed");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    StepLines lines;
    // The set-up leaves the slot before the typed ending is checked, so each prepare allows one
    // try. A wrong ending needs a new prepare.
    auto held = take_held(handle);
    if (!held) return step("stopped", "This set-up is no longer prepared: press Set up a new velto again.", lines);
    if (!rs::accept_typed(held->prepared, typed)) {
        // A mismatch returns before rs::finish, and the reservation goes back now because the slot
        // no longer holds it.
        const auto given = release_held(std::move(*held), state, lines);
        return step("stopped", fmt::format("The typed ending does not match. Nothing was sent. {}", given), lines);
    }
    // Built afresh, so the person and the server are those of this moment and not those of the
    // prepare.
    auto ctx = setup_context(state, lines);
    const auto result = rs::finish(ctx, held->picked, std::move(held->prepared));
    return result_step(result, lines);
}

// Reads no handle: it cancels whatever is held. A second cancel finds the slot empty and still
// answers "cancelled".
Answer new_cancel_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    StepLines lines;
    auto held = take_held(std::nullopt);
    if (!held) return step("cancelled", "Nothing was prepared.", lines);
    const auto given = release_held(std::move(*held), a.state(), lines);
    return step("cancelled", given, lines);
}

// Called once the window is destroyed. No answer carries these lines, but each one still reaches
// the log as it is added. With nothing held it returns at once.
void give_back_prepared() {
    auto held = take_held(std::nullopt);
    if (!held) return;
    StepLines lines;
    (void)release_held(std::move(*held), nullptr, lines);
}

}  // namespace velto::app::recorder_test
