#include "app/meeting/control.h"

#include <algorithm>

#include "app/meeting/pause.h"
#include "core/meeting/claims.h"
#include "core/meeting/pending_meeting.h"

namespace velto::app::meeting {

bool is_paused(state::AppState& state) {
    return state.meeting.with(
        [](const std::shared_ptr<state::RunningMeeting>& slot) { return slot && slot->clock->paused(); });
}

bool running_owner_gone(state::AppState& state) {
    const auto owner = state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        return slot ? slot->record.owner_sub : std::nullopt;
    });
    return owner && state.gone && state.gone->is_gone(*owner);
}

void running_snapshot(state::AppState& state, MeetingUi& ui, core::base::Clock& clock) {
    std::uint64_t seen = 0;
    std::string id;
    bool paused = false;
    std::uint64_t recorded_ms = 0;
    const bool running = state.meeting.with([&](const std::shared_ptr<state::RunningMeeting>& slot) {
        seen = generation().load();
        if (!slot) return false;
        id = slot->id;
        paused = slot->clock->paused();
        recorded_ms = slot->clock->elapsed_ms(clock.steady_now());
        return true;
    });
    if (running) refresh_if_current(state, ui, id, seen, meeting_state(paused, recorded_ms), AsStanding::No);
}

std::filesystem::path owner_folder(const std::filesystem::path& recordings_folder, std::string_view owner_id) {
    return recordings_folder / core::meeting::owner_folder_name(owner_id);
}

std::optional<std::filesystem::path> signed_in_folder(state::AppState& state) {
    const auto person = state.session->signed_in_user();
    if (!person) return std::nullopt;
    return owner_folder(state.meetings_pending_folder, person->id);
}

bool is_saving(const std::vector<state::SavingMeeting>& saving, std::string_view id) {
    return std::ranges::any_of(saving,
                               [id](const state::SavingMeeting& m) { return m.record.client_recording_id == id; });
}

bool is_saving(state::AppState& state, std::string_view id) {
    return state.saving.with([id](const std::vector<state::SavingMeeting>& saving) { return is_saving(saving, id); });
}

std::vector<std::string> waiting_meetings(state::AppState& state) {
    const auto person = state.session->signed_in_user();
    if (!person) return {};
    const auto claims = core::meeting::claimed_recordings();
    const auto wanted = [&](const core::meeting::PendingMeeting& m) {
        return m.owner_sub == person->id && std::ranges::find(claims, m.client_recording_id) == claims.end();
    };
    std::vector<std::string> ids;
    for (const auto& m : core::meeting::saved_recordings(owner_folder(state.meetings_pending_folder, person->id)))
        if (wanted(m)) ids.push_back(m.client_recording_id);
    state.saving.with([&](const std::vector<state::SavingMeeting>& saving) {
        for (const auto& m : saving)
            if (wanted(m.record)) ids.push_back(m.record.client_recording_id);
    });
    return ids;
}

}  // namespace velto::app::meeting
