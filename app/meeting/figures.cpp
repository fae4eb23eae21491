#include "app/meeting/figures.h"

#include <algorithm>

#include "app/meeting/control.h"
#include "app/meeting/folder_steps.h"
#include "core/meeting/claims.h"
#include "core/meeting/pending_meeting.h"
#include "core/store/file_ops.h"
#include "speech/meeting/writer.h"

namespace velto::app::meeting {
namespace {

constexpr std::string_view kTailSuffix = ".tail";

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::ranges::find(ids, id) != ids.end();
}

void sort_unique(std::vector<std::string>& ids) {
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::filesystem::path folder_of(state::AppState& state, const std::string& person) {
    return owner_folder(state.meetings_pending_folder, person);
}

}  // namespace

std::vector<std::string> owned_recording_ids(state::AppState& state, std::string_view person,
                                             const std::vector<std::string>& leave_out) {
    auto records = core::meeting::saved_recordings(owner_folder(state.meetings_pending_folder, person));
    state.saving.with([&](const std::vector<state::SavingMeeting>& list) {
        for (const auto& m : list) records.push_back(m.record);
    });
    std::vector<std::string> ids;
    for (const auto& r : records)
        if (r.owner_sub && *r.owner_sub == person && !contains(leave_out, r.client_recording_id))
            ids.push_back(r.client_recording_id);
    return ids;
}

std::uint64_t waiting_count(state::AppState& state, const Person& person) {
    return person ? owned_recording_ids(state, *person, {}).size() : 0;
}

std::vector<std::string> waiting_ids(state::AppState& state, const Person& person) {
    if (!person) return {};
    return owned_recording_ids(state, *person, core::meeting::claimed_recordings());
}

std::uint64_t uploading_count(state::AppState& state, const Person& person) {
    if (!person) return 0;
    const auto claims = core::meeting::claimed_recordings();
    const auto ids = owned_recording_ids(state, *person, {});
    return static_cast<std::uint64_t>(std::ranges::count_if(ids, [&](const auto& id) { return contains(claims, id); }));
}

std::vector<std::string> awaiting_agree_ids(state::AppState& state, const Person& person) {
    const auto agree = core::meeting::awaiting_agree();
    std::vector<std::string> ids;
    for (auto& id : waiting_ids(state, person))
        if (contains(agree, id)) ids.push_back(std::move(id));
    std::ranges::sort(ids);
    return ids;
}

std::uint64_t failed_and_cant_open(state::AppState& state, const Person& person) {
    if (!person) return 0;
    const auto o = folder_of(state, *person);
    std::uint64_t n = 0;
    for (const auto& f : {o / "failed", o / "cant-open"}) n += core::meeting::saved_recordings(f).size();
    for (const auto& f : {o, o / "failed", o / "cant-open"}) n += tail_only_ids(f).size();
    return n;
}

std::uint64_t count_role_refused(state::AppState& state, const Person& person) {
    if (!person) return 0;
    const auto failed = core::meeting::saved_recordings(folder_of(state, *person) / "failed");
    return static_cast<std::uint64_t>(std::ranges::count_if(failed, [](const auto& r) { return r.role_refused; }));
}

std::optional<core::meeting::UploadProblem> upload_problem(state::AppState& state, const Person& person) {
    if (waiting_ids(state, person).empty()) return std::nullopt;
    auto stored = core::meeting::stored_upload_problem();
    if (!person || !stored || !stored->owner || *stored->owner != *person) return std::nullopt;
    return stored;
}

std::optional<std::string> recent_upload_note(state::AppState& state, const Person& person,
                                              core::base::Clock::steady_time now) {
    const auto count = waiting_ids(state, person).size();
    auto stored = core::meeting::stored_upload_note();
    if (!person || count != 0 || !stored || !stored->owner || *stored->owner != *person) return std::nullopt;
    if (now > stored->stored_at && now - stored->stored_at >= core::meeting::kRecentUploadShows) return std::nullopt;
    return stored->text;
}

std::optional<std::uint64_t> running_elapsed_secs(state::AppState& state, core::base::Clock::steady_time now) {
    return state.meeting.with(
        [now](const std::shared_ptr<state::RunningMeeting>& slot) -> std::optional<std::uint64_t> {
            if (!slot) return std::nullopt;
            return slot->clock->elapsed_ms(now) / 1000;
        });
}

bool audio_missing(const std::filesystem::path& folder, std::string_view id) {
    std::error_code ec;
    const std::string base(id);
    if (std::filesystem::exists(folder / (base + ".velto-audio"), ec)) return false;
    return !std::filesystem::exists(folder / (base + std::string(speech::meeting::kPartialSuffix)), ec);
}

std::vector<std::string> tail_only_ids(const std::filesystem::path& folder) {
    std::vector<std::string> ids;
    auto entries = core::store::real_file_ops().list(folder, core::store::FollowLinks::Yes);
    if (!entries) return ids;
    for (const auto& entry : *entries) {
        const auto name = entry.filename().string();
        if (!name.ends_with(kTailSuffix) || name.size() == kTailSuffix.size()) continue;
        auto id = name.substr(0, name.size() - kTailSuffix.size());
        if (audio_missing(folder, id)) ids.push_back(std::move(id));
    }
    sort_unique(ids);
    return ids;
}

std::vector<std::string> on_this_pc_ids(state::AppState& state) {
    std::vector<std::string> ids;
    for (const auto& folder : list_folder(state.meetings_pending_folder)) {
        for (const auto& r : core::meeting::saved_recordings(folder)) ids.push_back(r.client_recording_id);
        for (auto& id : tail_only_ids(folder)) ids.push_back(std::move(id));
    }
    for (auto& id : state.saving.with([](const std::vector<state::SavingMeeting>& list) {
             std::vector<std::string> held;
             for (const auto& m : list) held.push_back(m.record.client_recording_id);
             return held;
         }))
        ids.push_back(std::move(id));
    sort_unique(ids);
    return ids;
}

}  // namespace velto::app::meeting
