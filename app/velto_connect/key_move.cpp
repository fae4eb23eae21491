/*
 * Asks the server to have the device that holds a recorder's key give it to this PC, and keeps the
 * one request that is open. ask_holder runs the checks, sends the request and, on a waiting
 * answer, stores it in the ask slot and marks the moving state. That request is then used up once,
 * either by withdraw, which cancels it on the server, or by wait_for_holder, which polls until it
 * leaves the waiting state or time runs out. The slot and the moving state have separate locks,
 * and neither is held during a server call.
 */
#include "app/velto_connect/key_move.h"

#include <array>
#include <mutex>
#include <span>

#include "app/signin/presence.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/recorder_keys/item_name.h"
#include "core/velto_move/move_records.h"
#include "platform/random.h"

namespace velto::app::velto_connect::key_move {
namespace {

namespace vm = core::velto_move;

// Holds at most one open request for the whole process; a newer ask replaces the older one without
// cancelling it on the server.
struct AskSlot {
    std::mutex mu;
    std::optional<PendingAsk> ask;
};
AskSlot& ask_slot() {
    static AskSlot slot;
    return slot;
}

// The moving state is for this person from now on; nothing of another person stays.
void bind_moving_to(const std::string& person) {
    bool other = false;
    {
        std::lock_guard lk(moving::state_lock());
        other = moving::state_record().person != person;
    }
    if (!other) return;
    moving::reset_state();
    std::lock_guard lk(moving::state_lock());
    moving::state_record().person = person;
}

std::optional<std::string> page_person_tag() {
    const auto user = page_person();
    if (!user) return std::nullopt;
    return core::recorder_keys::person_tag(*user);
}

// No answer, an unreadable answer and a recorder missing from the list all come back as nullopt,
// so the caller can't tell them apart.
std::optional<std::string> device_id_of(const vm::MoveClient& client, const std::string& recorder_id) {
    const auto answer = client.list_devices();
    if (!answer) return std::nullopt;
    const std::array<std::string, 1> asked{recorder_id};
    const auto map = vm::parse_devices_answer(answer->status, answer->body, asked);
    if (!map) return std::nullopt;
    const auto it = map->find(recorder_id);
    if (it == map->end()) return std::nullopt;
    return it->second;
}

void note(std::string_view line) { core::base::log_info(kMovingTarget, "{}", line); }

}  // namespace

// Reuses the id in the client file when its trimmed text is a valid v4 UUID; a missing or damaged
// file gets a new id. A new id is returned only once it is written, so the server is never given
// one that the next run could not find again.
std::optional<std::string> client_identity(const state::AppState& state) {
    const auto file = state.data_folder / vm::kClientFile;
    if (auto text = core::base::read_file(file)) {
        const std::string id(core::base::trim_white(*text));
        if (vm::is_uuid_v4(id)) return id;
    }
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::system_random().fill(std::as_writable_bytes(std::span(bytes)))) return std::nullopt;
    const std::string id = vm::new_client_id(std::span<const std::uint8_t, 16>(bytes));
    if (!signin::write_durable(file, id + "\n")) return std::nullopt;
    return id;
}

Asked ask_holder(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                 const std::string& link_id, core::base::Clock& clock, const platform::Environment& env) {
    // With no person on the page the tag is nullopt, which equals no string, so that case ends
    // here too.
    if (page_person_tag() != person) {
        note("Your velto: key not asked for: moving is off here or the page shows another account");
        return Asked::NotAsked;
    }
    bind_moving_to(person);
    {
        // The lock is scoped to this check so that it is free again before the server calls below.
        std::lock_guard lk(moving::state_lock());
        const auto& off = moving::state_record().off_until;
        if (off && clock.system_now() < *off) {
            note("Your velto: key not asked for: the server said moving is off, it is asked again later");
            return Asked::NotAsked;
        }
    }
    const auto client = flow::move_client(state, env);
    if (!client) {
        note("Your velto: key not asked for: no server connection");
        return Asked::NotAsked;
    }
    const auto me = client_identity(state);
    if (!me) {
        note("Your velto: key not asked for: this PC's id could not be kept");
        return Asked::NotAsked;
    }
    const auto device = device_id_of(*client, recorder_id);
    if (!device) {
        note("Your velto: key not asked for: the velto is not in this account's velto list");
        return Asked::NotAsked;
    }
    const auto name = env.get("COMPUTERNAME").value_or("");
    const auto answer = client->create_request(vm::request_body(*me, name, *device, false, link_id));
    if (!answer) {
        note("Your velto: key not asked for: the server did not answer");
        return Asked::NotAsked;
    }
    // Bound again because the person in the moving state may have changed during the server calls,
    // and the answer must be recorded under the person who asked.
    bind_moving_to(person);
    std::lock_guard lk(moving::state_lock());
    const auto read = vm::parse_request_state(answer->status, answer->body);
    using K = vm::MoveRequestState::Kind;
    if (read.kind == K::Waiting) {
        moving::state_record().moving_with_key = moving::MovingWithKey{
            recorder_id, read.request_id, vm::parse_created_request(answer->status, answer->body)};
        {
            auto& slot = ask_slot();
            // The slot lock is taken inside the state lock here. take_pending_ask never holds
            // both, so the two can't deadlock; code that takes the state lock while holding the
            // slot lock would break that.
            std::lock_guard ask_lk(slot.mu);
            slot.ask = PendingAsk{person, recorder_id, read.request_id};
        }
        note("Your velto: asked the device that holds the key to give it and let go");
        return Asked::Asked;
    }
    if (read.kind == K::HandoverLinkGone) {
        note("Your velto: key not asked for: the hand-over link ran out, the code is expired");
        return Asked::LinkGone;
    }
    const auto code = vm::answer_error_code(answer->body);
    // A 404 with either of these codes concerns one request or device, so it falls through to
    // NotAsked with no pause. Any other 404 means moving is off, and further asks stop locally
    // until off_until.
    if (answer->status == 404 && code != "request_gone" && code != "device_not_found") {
        moving::state_record().off_until = clock.system_now() + kAskOffFor;
        core::base::log_info(kMovingTarget,
                             "Your velto: key not asked for: the server says moving is off for this "
                             "account ({})",
                             answer->status);
        return Asked::NotAsked;
    }
    core::base::log_info(kMovingTarget, "Your velto: key not asked for: the server answered {} {}", answer->status,
                         code);
    // A 409 that is not the lost link becomes Refused; other statuses, such as 500, become
    // NotAsked.
    return answer->status == 409 ? Asked::Refused : Asked::NotAsked;
}

// Empties the slot in one step, so of two callers racing for the same request only one gets it.
std::optional<PendingAsk> take_pending_ask() {
    std::optional<PendingAsk> taken;
    {
        auto& slot = ask_slot();
        std::lock_guard lk(slot.mu);
        taken = std::exchange(slot.ask, std::nullopt);
    }
    if (taken) {
        std::lock_guard lk(moving::state_lock());
        auto& mark = moving::state_record().moving_with_key;
        // A mark for a different recorder is left alone, since it does not belong to the request
        // taken.
        if (mark && mark->recorder_id == taken->recorder_id) mark.reset();
    }
    return taken;
}

// The local request is dropped even when the page now shows another person; only the server cancel
// is skipped then, as is the case when no client can be made.
void withdraw(const state::AppState& state) {
    const auto ask = take_pending_ask();
    if (!ask || page_person_tag() != ask->person) return;
    if (const auto client = flow::move_client(state)) client->cancel_request(ask->request_id);
}

// Returns nothing, so the caller can't tell a finished hand-over from a timeout or a failed call.
// The request is taken out first, even if it doesn't match, so a later withdraw finds nothing to
// cancel.
void wait_for_holder(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                     core::base::Clock& clock) {
    const auto ask = take_pending_ask();
    if (!ask || ask->person != person || ask->recorder_id != recorder_id) return;
    const auto client = flow::move_client(state);
    if (!client) return;
    const auto deadline = clock.steady_now() + kHolderWait;
    for (;;) {
        const auto now = clock.steady_now();
        if (now >= deadline) return;
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - now);
        // Each call waits at most 25 seconds and never past the deadline: with 40 seconds left,
        // the first call gets 25 and, if it uses them all, the next gets 15.
        const auto wait = std::min<std::chrono::seconds>(left, std::chrono::seconds(25));
        const auto answer = client->wait_request(ask->request_id, wait);
        if (!answer) return;
        if (vm::parse_request_state(answer->status, answer->body).kind != vm::MoveRequestState::Kind::Waiting) return;
        // A service that answers "waiting" before the wait ran out is not asked again at once.
        if (clock.steady_now() < now + wait) clock.sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace velto::app::velto_connect::key_move
