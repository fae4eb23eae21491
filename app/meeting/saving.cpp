/*
 * Gets stopped meetings from memory to disk and keeps those the disk refuses in the saving list.
 * write_held_audio does the writing, one writer per id at a time; write_stopped adds the fallback
 * to memory. take_running empties the meeting slot, and its result carries the recording's claim
 * along. save_running_blocking ties these together: it waits for stops in flight, flushes the
 * list, finishes the running meeting and then reports what is left.
 */
#include "app/meeting/saving.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "app/meeting/control.h"
#include "app/meeting/running.h"
#include "app/ui/indicator.h"
#include "core/base/log.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "platform/file.h"

namespace velto::app::meeting {
namespace {

namespace sa = core::sealed_audio;
using core::meeting::PendingMeeting;

constexpr std::size_t kWavHeader = 44;

// The ids whose held audio is being written now; a second writer of one id waits its turn.
class IdTurns {
public:
    // Holding a Turn is what keeps the id busy; its destructor frees it on every way out, early
    // returns included.
    class Turn {
    public:
        Turn(IdTurns& t, std::string id) : t_(t), id_(std::move(id)) {}
        // A copy would free the id twice, the second time perhaps under another writer. take() can
        // still return a Turn because it is built directly in the caller.
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() {
            std::lock_guard lk(t_.mu_);
            t_.busy_.erase(id_);
            // All waiters share one condition variable but wait for different ids, so waking just
            // one could pick a waiter whose id is still busy.
            t_.cv_.notify_all();
        }

    private:
        IdTurns& t_;
        std::string id_;
    };
    Turn take(const std::string& id) {
        std::unique_lock lk(mu_);
        // Taking an id twice on one thread would wait forever, so code that holds a turn must not
        // write the same id again.
        cv_.wait(lk, [&] { return !busy_.contains(id); });
        busy_.insert(id);
        return Turn(*this, id);
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::string> busy_;
};

IdTurns& write_turns() {
    // Never destroyed, so a write still going on at process exit keeps a valid lock.
    static auto* t = new IdTurns;
    return *t;
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

}  // namespace

std::atomic<std::uint64_t>& stops_in_flight() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

std::atomic<bool>& lost_on_quit_reported() {
    static std::atomic<bool> reported{false};
    return reported;
}

std::vector<std::string> saving_names(state::AppState& state) {
    return state.saving.with([](const std::vector<state::SavingMeeting>& list) {
        std::vector<std::string> names;
        names.reserve(list.size());
        for (const auto& m : list) names.push_back(m.record.client_recording_id);
        return names;
    });
}

bool any_saving(state::AppState& state) { return !saving_names(state).empty(); }

// True only for the call that really erased the entry, which lets competing tasks find out which
// of them got the meeting.
bool drop_saving(state::AppState& state, std::string_view id) {
    return state.saving.with([id](std::vector<state::SavingMeeting>& list) {
        return std::erase_if(list, [id](const state::SavingMeeting& m) { return m.record.client_recording_id == id; }) >
               0;
    });
}

std::optional<core::meeting::RecordingClaim> claim_recording_if_saving(state::AppState& state, std::string_view id) {
    // The claim comes before the look at the list. Looking first would leave a gap in which the
    // claim's holder could write the meeting and drop it, and the answer would be out of date.
    auto claim = core::meeting::claim_recording(id);
    if (!claim) return std::nullopt;
    if (is_saving(state, id)) return claim;
    return std::nullopt;  // the claim goes back as it is dropped here
}

// The audio is built under a temporary name, synced and closed, then the record is written, and
// only then does the audio get its final name. A finished name therefore never stands for
// half-written audio or for audio without its record.
std::expected<void, std::string> write_held_audio(const std::filesystem::path& folder, const PendingMeeting& record,
                                                  const WavAudio& audio, const platform::Sealer& sealer) {
    const auto& id = record.client_recording_id;
    // Two writers of one id would share the same temporary file and truncate each other's work;
    // the turn lasts until this function returns.
    const auto turn = write_turns().take(id);
    std::error_code ec;
    ec = platform::create_folders(folder);
    if (ec) return std::unexpected(ec.message());
    const auto final_path = folder / (id + std::string(speech::meeting::kFinishedSuffix));
    const auto temp = folder / (id + std::string(kSavingSuffix));
    const auto failed = [&](std::string error) -> std::expected<void, std::string> {
        (void)core::store::real_file_ops().remove(temp);
        return std::unexpected(std::move(error));
    };
    auto file = sa::File::open(temp, sa::File::Mode::CreateTruncate);
    if (!file) return failed(file.error().text);
    const std::string_view bytes = audio ? std::string_view(*audio) : std::string_view();
    // The sealed file takes the samples without the WAV header: 32,044 bytes give 32,000. Missing
    // audio, or 44 bytes and fewer, gives an empty but valid view, and a file is still written.
    const std::string_view plain = bytes.size() > kWavHeader ? bytes.substr(kWavHeader) : std::string_view();
    auto written = sa::write_file(
        std::move(*file), sealer,
        sa::RecordPlaces::bound(sa::meeting_audio_tag(record.owner_sub.value_or("")), sa::stream_key(temp)), plain);
    if (!written) return failed(written.error().text);
    if (auto synced = written->sync(); !synced) return failed(synced.error().text);
    written->close();
    if (auto r = core::meeting::write_record(record, folder); !r) return failed(r.error().message());
    if (auto renamed = platform::replace_by_rename(temp, final_path)) return failed(renamed.message());
    return {};
}

// The result tells where the audio is now: the path on disk, or the same audio handed back once
// the saving list holds it.
std::variant<std::filesystem::path, WavAudio> write_stopped(state::AppState& state, const std::filesystem::path& folder,
                                                            const PendingMeeting& record, WavAudio audio,
                                                            const platform::Sealer& sealer) {
    const auto& id = record.client_recording_id;
    auto written = write_held_audio(folder, record, audio, sealer);
    if (written) {
        core::base::log_info(kTarget, "meeting {}: reached the disk after all", id);
        return folder / (id + std::string(speech::meeting::kFinishedSuffix));
    }
    core::base::log_error(kTarget, "meeting {}: still only in memory: {}", id, written.error());
    state.saving.with([&](std::vector<state::SavingMeeting>& list) {
        // Looking and adding happen under one lock, so a meeting that is already held is not
        // listed twice.
        if (!is_saving(list, id)) list.push_back(state::SavingMeeting{record, audio});
    });
    return audio;
}

std::optional<TakenMeeting> take_running(const Starter& s, const std::optional<std::string>& id) {
    std::optional<TakenMeeting> taken;
    s.state->meeting.with([&](std::shared_ptr<state::RunningMeeting>& slot) {
        // Without an id, whichever meeting is running is taken; with one, a different meeting is
        // left alone.
        if (!slot || (id && *id != slot->id)) return;
        auto claim = core::meeting::claim_recording(slot->id);
        // If the claim is not free, the slot stays untouched and the meeting goes on; the caller
        // gets an empty result.
        if (!claim) return;
        taken.emplace(TakenMeeting{std::move(slot), std::move(*claim)});
        slot.reset();
        mic_silent().store(false);
        // Raised while the slot is still locked, so an indicator state computed for this meeting
        // earlier counts as stale by the time the slot reads empty.
        generation().fetch_add(1);
        if (s.keep_awake) s.keep_awake(false);
    });
    if (taken) ui::forget_standing_indicator();
    return taken;
}

speech::meeting::StoppingMeeting stopping(const state::RunningMeeting& running) {
    return {running.record, running.id, running.writer, running.microphone, running.system_sound};
}

speech::meeting::KeepStopped keep_stopped_for(const Starter& s) {
    // The sealer is kept by address, so it must outlive the returned callback; the Starter itself
    // need not.
    return [state = s.state, sealer = &s.sealing()](const std::filesystem::path& folder, const PendingMeeting& record,
                                                    WavAudio audio) {
        (void)write_stopped(*state, folder, record, std::move(audio), *sealer);
    };
}

// Blocks the caller through all its steps. The result is true when the flush reports success or
// the running meeting reaches the disk, so true does not mean that nothing is left in memory.
bool save_running_blocking(const Starter& s, bool quitting, OnMainThread main_thread) {
    auto& time = s.time();
    auto& state = *s.state;
    // 1-2. Stops still being saved, for a while.
    const auto limit = main_thread == OnMainThread::Yes ? std::chrono::milliseconds(kQuitWaitOnMainThread)
                                                        : std::chrono::milliseconds(kQuitWaitElsewhere);
    const auto deadline = time.steady_now() + limit;
    while (stops_in_flight().load() != 0) {
        // The count is read before the deadline, so stops that end during the last sleep do not
        // cause the warning.
        if (time.steady_now() >= deadline) {
            core::base::log_warn(kTarget, "meeting: a stopped meeting was still being saved");
            break;
        }
        time.sleep_for(kQuitWaitStep);
    }
    // 3. What is held.
    bool reached = finishing_ops()->flush_saving(state, quitting);
    // 4. The meeting that still records.
    if (auto taken = take_running(s, std::nullopt)) {
        const auto& running = *taken->meeting;
        const auto folder = speech::meeting::recording_folder(state.meetings_pending_folder, running.record);
        auto done =
            speech::meeting::finish_on_disk(stopping(running), state.meetings_pending_folder, keep_stopped_for(s));
        if (done && done->on_disk()) {
            core::meeting::ensure_record(folder, done->record);
            core::base::log_info(kTarget, "meeting {} kept for upload as {}.velto-audio", running.id, running.id);
            reached = true;
        } else if (done) {
            // Finishing left the audio in memory, so the write is tried once more here; if it
            // fails again, the saving list holds the meeting and the names below include it.
            const auto kept = write_stopped(state, folder, done->record, std::get<WavAudio>(done->audio), s.sealing());
            reached = reached || std::holds_alternative<std::filesystem::path>(kept);
        }
    }
    // 5. Told once per run.
    const auto names = saving_names(state);
    // exchange stands last so that the flag is used up only when quitting really leaves meetings
    // behind; a second call then stays silent.
    if (quitting && !names.empty() && !lost_on_quit_reported().exchange(true)) {
        core::base::log_error(kTarget, "quitting with {} meeting(s) only in memory, which are lost: {}", names.size(),
                              join(names));
        s.live_ui().notify_key("meeting.lostOnQuit");
    }
    return reached;
}

}  // namespace velto::app::meeting
