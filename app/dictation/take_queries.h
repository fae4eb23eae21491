#pragma once
// The small questions other parts ask about the takes waiting for another try: who is signed in,
// the takes held on disk (core/dictation_held), the one take kept in memory (kept_take.h), and the
// start of a retry pass of the held takes. They add no state of their own.
//
// The kept take is read and changed only under the lock of the dictation state; the signed-in
// person is read before that lock is taken, never while holding it. held_take_ids reads the disk
// under the held-takes lock: call it from the blocking pool or a command body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"

namespace velto::app::dictation {

// The id of the signed-in person, while a session is kept.
std::optional<std::string> signed_in_id(const state::AppState& state);
// A person is signed in and their id equals `id` byte for byte.
bool is_signed_in_as(const session::Session& session, std::string_view id);

// The signed-in person's held takes, oldest first, each named "<at_ms>-<length_ms>"; none when
// nobody is signed in.
std::vector<std::string> held_take_ids(const state::AppState& state);

// The signed-in person's failed takes kept on disk for another try, oldest first, named as the held
// takes are; none when nobody is signed in.
std::vector<std::string> failed_take_ids(const state::AppState& state);
// The length of all the signed-in person's failed takes, in memory and on disk, when there is one.
std::optional<std::uint64_t> failed_takes_length(state::AppState& state);
// How many failed takes the signed-in person has, in memory and on disk.
std::uint64_t failed_take_count(state::AppState& state);
// Removes the person's failed takes on disk (the sign-out); gives how many could not be removed.
std::size_t forget_failed_takes(const state::AppState& state, std::string_view person_id);

// A kept take exists and belongs to the signed-in person.
bool kept_take_is_mine(state::AppState& state);
// The kept take's length when it is the signed-in person's.
std::optional<std::uint64_t> kept_take_length(state::AppState& state);
// Removes the kept take, whoever it belongs to (the sign-out).
void forget_kept_take(state::AppState& state);
// Removes the kept take only when it is this person's (an account that is gone).
void forget_kept_take_of(state::AppState& state, std::string_view person_id);

// Whether a retry pass starts also while the cloud engine is chosen.
enum class RetryAlways : bool { No, Yes };
// Starts a retry pass of the held takes (`start_pass` spawns it as a task) when `always` is Yes or
// the on-device engine is chosen; otherwise does nothing.
void retry_held_soon(state::AppState& state, RetryAlways always, const std::function<void()>& start_pass);

}  // namespace velto::app::dictation
