#include "app/updater/update_state.h"

#include <nlohmann/json.hpp>

#include "core/base/unicode.h"

namespace velto::app::updater {

std::string_view state_text(UpdateState state) {
    switch (state) {
        case UpdateState::None: return "none";
        case UpdateState::Ready: return "ready";
        case UpdateState::Failed: return "failed";
        case UpdateState::Blocked: return "blocked";
    }
    return "none";
}

void UpdaterState::set_available(std::optional<AppRelease> release, std::optional<AppRelease>* previous) {
    std::lock_guard lk(available_lock_);
    if (previous) *previous = std::move(available_);
    available_ = std::move(release);
}

std::optional<AppRelease> UpdaterState::available() const {
    std::lock_guard lk(available_lock_);
    return available_;
}

std::optional<std::string> UpdaterState::available_version() const {
    std::lock_guard lk(available_lock_);
    return available_ ? std::optional<std::string>(available_->version) : std::nullopt;
}

std::optional<ReadyUpdate> UpdaterState::keep_ready_update(ReadyUpdate ready) {
    std::lock_guard lk(ready_lock_);
    return std::exchange(ready_, std::move(ready));
}

std::optional<ReadyUpdate> UpdaterState::take_ready_update(std::string_view version) {
    std::lock_guard lk(ready_lock_);
    if (!ready_ || ready_->release.version != version) return std::nullopt;
    return std::exchange(ready_, std::nullopt);
}

std::optional<ReadyUpdate> UpdaterState::take_any_ready_update() {
    std::lock_guard lk(ready_lock_);
    return std::exchange(ready_, std::nullopt);
}

std::optional<ReadyUpdate> UpdaterState::drop_ready_unless(std::optional<std::string_view> version) {
    std::lock_guard lk(ready_lock_);
    if (ready_ && (!version || ready_->release.version != *version)) return std::exchange(ready_, std::nullopt);
    return std::nullopt;
}

void TakenOnce::set(std::string text) {
    std::lock_guard lk(lock_);
    text_ = std::move(text);
}

std::optional<std::string> TakenOnce::take() {
    std::lock_guard lk(lock_);
    return std::exchange(text_, std::nullopt);
}

UpdateOffer UpdaterState::offer() const {
    const auto version = available_version();
    if (!version) return UpdateOffer::None;
    {
        std::lock_guard lk(ready_lock_);
        if (ready_ && ready_->release.version == *version) return UpdateOffer::Ready;
    }
    if (update_busy.load()) return UpdateOffer::Working;
    if (last_download_failed.load()) return UpdateOffer::DownloadFailed;
    return UpdateOffer::Available;
}

bool busy(const WorkFacts& f) {
    return f.voice_edit_key_phase == 1 || f.voice_edit_key_phase == 3 || f.dictations_starting != 0 ||
           f.take_lock_held || f.voice_edits_in_flight != 0 || f.voice_edit_running;
}

bool blocked(const WorkFacts& f) {
    return f.running_meeting || f.recorder_recording || f.recorder_take_waiting || f.dictations_starting != 0 ||
           f.take_lock_held || f.voice_edits_in_flight != 0 || f.voice_edit_running;
}

std::optional<std::string_view> install_blocker(const WorkFacts& f) {
    if (f.recorder_recording || f.recorder_take_waiting || f.running_meeting) return "update.meetingFirst";
    if (busy(f)) return "error.busy";
    if (f.kept_take_is_mine) return "update.keptTakeFirst";
    if (f.any_saving) return "meeting.onlyInMemory";
    return std::nullopt;
}

UpdateState update_state(const UpdaterState& state, bool is_blocked) {
    const auto offer = state.offer();
    if (offer == UpdateOffer::None || offer == UpdateOffer::Working) return UpdateState::None;
    if (state.offer_download_page.load()) return is_blocked ? UpdateState::Blocked : UpdateState::Failed;
    if (offer == UpdateOffer::Ready) return is_blocked ? UpdateState::Blocked : UpdateState::Ready;
    return UpdateState::None;
}

HomeUpdateState state_for_home(UpdaterState& state, bool is_blocked) {
    HomeUpdateState home;
    home.updated = state.now_runs_version.take();
    home.state = update_state(state, is_blocked);
    home.version = state.available_version();
    return home;
}

std::string HomeUpdateState::json() const {
    nlohmann::ordered_json answer;
    answer["state"] = state_text(state);
    answer["version"] = version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
    if (updated) answer["updated"] = *updated;
    return answer.dump();
}

NoteOutcome note_outcome(const std::optional<std::string>& note, std::string_view running_version) {
    if (!note || note->empty()) return {};
    std::string_view first(*note);
    if (const auto nl = first.find('\n'); nl != std::string_view::npos) {
        first = first.substr(0, nl);
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    }
    first = core::base::trim_white(first);
    if (first.empty()) return {};
    if (first == running_version) return {NoteOutcome::Kind::NotThrough, {}};
    return {NoteOutcome::Kind::Updated, std::string(running_version)};
}

std::string note_text(std::string_view running_version, std::string_view update_version) {
    return std::string(running_version) + "\n" + std::string(update_version) + "\n";
}

}  // namespace velto::app::updater
