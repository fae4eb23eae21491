#include "app/dictation/take_queries.h"

#include <limits>
#include <mutex>

#include "core/dictation_held/held_takes.h"

namespace velto::app::dictation {

std::optional<std::string> signed_in_id(const state::AppState& state) {
    auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    return std::move(user->id);
}

bool is_signed_in_as(const session::Session& session, std::string_view id) {
    const auto user = session.signed_in_user();
    return user && user->id == id;
}

std::vector<std::string> held_take_ids(const state::AppState& state) {
    const auto id = signed_in_id(state);
    if (!id) return {};
    std::vector<std::string> ids;
    for (const auto& take : core::dictation_held::list_takes(core::dictation_held::held_folder(state.data_folder), *id))
        ids.push_back(core::dictation_held::take_id(take));
    return ids;
}

std::optional<std::uint64_t> kept_take_length(state::AppState& state) {
    const auto id = signed_in_id(state);
    if (!id) return std::nullopt;
    return state.kept_take.with([&](const std::optional<state::KeptTake>& kept) -> std::optional<std::uint64_t> {
        if (!kept || kept->person_id != *id) return std::nullopt;
        return kept->length_ms;
    });
}

std::vector<std::string> failed_take_ids(const state::AppState& state) {
    const auto id = signed_in_id(state);
    if (!id) return {};
    std::vector<std::string> ids;
    for (const auto& take :
         core::dictation_held::list_failed_takes(core::dictation_held::held_folder(state.data_folder), *id))
        ids.push_back(core::dictation_held::take_id(take));
    return ids;
}

std::optional<std::uint64_t> failed_takes_length(state::AppState& state) {
    const auto id = signed_in_id(state);
    if (!id) return std::nullopt;
    auto total = kept_take_length(state);
    for (const auto& take :
         core::dictation_held::list_failed_takes(core::dictation_held::held_folder(state.data_folder), *id)) {
        const std::uint64_t sum = total.value_or(0);
        constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
        total = sum > kMost - take.length_ms ? kMost : sum + take.length_ms;
    }
    return total;
}

std::uint64_t failed_take_count(state::AppState& state) {
    const auto id = signed_in_id(state);
    if (!id) return 0;
    const std::uint64_t in_memory = kept_take_length(state) ? 1 : 0;
    return in_memory +
           core::dictation_held::list_failed_takes(core::dictation_held::held_folder(state.data_folder), *id).size();
}

std::size_t forget_failed_takes(const state::AppState& state, std::string_view person_id) {
    return core::dictation_held::remove_failed_takes(core::dictation_held::held_folder(state.data_folder), person_id);
}

bool kept_take_is_mine(state::AppState& state) { return kept_take_length(state).has_value(); }

void forget_kept_take(state::AppState& state) {
    state.kept_take.with([](std::optional<state::KeptTake>& kept) { kept.reset(); });
}

void forget_kept_take_of(state::AppState& state, std::string_view person_id) {
    state.kept_take.with([&](std::optional<state::KeptTake>& kept) {
        if (kept && kept->person_id == person_id) kept.reset();
    });
}

void retry_held_soon(state::AppState& state, RetryAlways always, const std::function<void()>& start_pass) {
    core::settings::SpeechMode mode;
    {
        std::lock_guard lk(state.settings->lock);
        mode = state.settings->record.speechMode;
    }
    if (always == RetryAlways::Yes || mode == core::settings::SpeechMode::Local) start_pass();
}

}  // namespace velto::app::dictation
