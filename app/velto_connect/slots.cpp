#include "app/velto_connect/slots.h"

#include <mutex>
#include <utility>

#include "app/velto_connect/connect.h"
#include "app/velto_connect/handover.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/item_name.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::flow";

struct PersonRecorder {
    std::string person;
    std::string recorder_id;
};

template <class T>
using Slot = Locked<std::optional<T>>;

Slot<PersonRecorder>& mark_slot() {
    static Slot<PersonRecorder> slot;
    return slot;
}

struct Held {
    std::string person;
    std::string recorder_id;
    std::shared_ptr<HandoverSession> session;
};
Slot<Held>& held_slot() {
    static Slot<Held> slot;
    return slot;
}

Slot<PersonRecorder>& next_slot() {
    static Slot<PersonRecorder> slot;
    return slot;
}

Locked<unsigned char>& digit_tries() {
    static Locked<unsigned char> tries;
    return tries;
}

Locked<std::shared_ptr<state::LiveApp>>& app_handle() {
    static Locked<std::shared_ptr<state::LiveApp>> handle;
    return handle;
}

}  // namespace

void mark_recorder(std::string_view person, std::string_view recorder_id) {
    auto& slot = mark_slot();
    std::lock_guard lk(slot.mu);
    slot.value = PersonRecorder{std::string(person), core::base::ascii_upper(recorder_id)};
}

bool is_marked_recorder(std::string_view person, std::string_view recorder_id) {
    auto& slot = mark_slot();
    std::lock_guard lk(slot.mu);
    return slot.value && slot.value->person == person &&
           slot.value->recorder_id == core::base::ascii_upper(recorder_id);
}

void clear_mark() {
    auto& slot = mark_slot();
    std::lock_guard lk(slot.mu);
    slot.value.reset();
}

void hold_handover(std::string person, std::string recorder_id, std::shared_ptr<HandoverSession> session) {
    auto& slot = held_slot();
    std::lock_guard lk(slot.mu);
    slot.value = Held{std::move(person), std::move(recorder_id), std::move(session)};
}

std::shared_ptr<HandoverSession> held_handover_for(const std::optional<std::string>& person,
                                                   std::string_view recorder_id) {
    if (!person) return nullptr;
    auto& slot = held_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.value || slot.value->person != *person ||
        !core::base::equals_ignore_ascii_case(slot.value->recorder_id, recorder_id))
        return nullptr;
    return slot.value->session;
}

std::shared_ptr<HandoverSession> release_held_handover() {
    auto& slot = held_slot();
    std::lock_guard lk(slot.mu);
    auto session = slot.value ? std::move(slot.value->session) : nullptr;
    slot.value.reset();
    return session;
}

bool release_held_handover_if(const std::shared_ptr<HandoverSession>& session) {
    auto& slot = held_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.value || slot.value->session != session) return false;
    slot.value.reset();
    return true;
}

void note_handover_next(std::string person, std::string recorder_id) {
    auto& slot = next_slot();
    std::lock_guard lk(slot.mu);
    slot.value = PersonRecorder{std::move(person), std::move(recorder_id)};
}

bool take_handover_next(std::string_view person, std::string_view recorder_id) {
    auto& slot = next_slot();
    std::lock_guard lk(slot.mu);
    const bool held = slot.value && slot.value->person == person && slot.value->recorder_id == recorder_id;
    slot.value.reset();
    return held;
}

bool count_digits_try() {
    auto& tries = digit_tries();
    std::lock_guard lk(tries.mu);
    if (tries.value > 2) return false;
    ++tries.value;
    return true;
}

void reset_digits_tries() {
    auto& tries = digit_tries();
    std::lock_guard lk(tries.mu);
    tries.value = 0;
}

std::shared_ptr<state::LiveApp> application() {
    auto& handle = app_handle();
    std::lock_guard lk(handle.mu);
    return handle.value;
}

bool set_application(std::shared_ptr<state::LiveApp> app) {
    auto& handle = app_handle();
    std::lock_guard lk(handle.mu);
    if (handle.value || !app) return false;
    handle.value = std::move(app);
    return true;
}

std::optional<std::string> current_person_tag(const std::optional<core::auth::User>& user) {
    if (!user) return std::nullopt;
    return core::recorder_keys::person_tag(user->id);
}

std::optional<std::string> signed_in_person_tag(const state::AppState& state) {
    if (state.sign_out_running.load() || !state.session) return std::nullopt;
    return current_person_tag(state.session->signed_in_user());
}

void reset() {
    const auto app = application();
    const auto state = app ? app->state().try_get<state::AppState>() : nullptr;
    if (state) return reset(*state);
    reset_before_link();
    clear_mark();
    (void)release_held_handover();
    (void)take_handover_next("", "");
    reset_digits_tries();
    if (!core::recorder::RecorderSession::flow().end())
        core::base::log_info(kTarget, "Your velto: a velto step was still running after 10 s: it was told to stop");
}

void reset(const state::AppState& state) {
    reset_before_link();
    handover::cancel(state);
    (void)take_handover_next("", "");
    reset_digits_tries();
    if (!core::recorder::RecorderSession::flow().end())
        core::base::log_info(kTarget, "Your velto: a velto step was still running after 10 s: it was told to stop");
}

namespace detail {
void reset_slots() {
    clear_mark();
    (void)release_held_handover();
    (void)take_handover_next("", "");
    reset_digits_tries();
    auto& handle = app_handle();
    std::lock_guard lk(handle.mu);
    handle.value.reset();
}
}  // namespace detail

}  // namespace velto::app::velto_connect::flow
