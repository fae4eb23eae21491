/*
 * Brings what a recordings folder still holds to a usable state: partial audio is repaired or
 * dropped, finished recordings go to outcome folders, cut-off splits are cleared, and recordings
 * refused for a role come back. The folder loops claim an id before they change its files, pass
 * over ids they cannot claim, and hold the claim until the iteration ends. recover_partial decides
 * whether a partial may be touched, and Partial then weighs it against the saved copy. Sending to
 * an outcome moves files when the audio is a path; audio in memory is written first and leaves the
 * saving list only afterwards.
 */
#include "app/meeting/recovery.h"

#include <algorithm>
#include <optional>
#include <set>

#include "app/meeting/control.h"
#include "app/meeting/saving.h"
#include "app/meeting/start.h"
#include "core/base/log.h"
#include "core/meeting/claims.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/recovery.h"
#include "core/meeting/split.h"
#include "speech/meeting/writer.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace sa = core::sealed_audio;
namespace cm = core::meeting;
namespace {

constexpr std::uint64_t kBytesPerSecond = 32'000;

std::string file_of(std::string_view id, std::string_view suffix) { return std::string(id) + std::string(suffix); }

// An unreadable folder gives an empty list, so the pass simply finds nothing to do. The names are
// collected before any work starts, because the caller renames and removes files of this same
// folder while it loops.
std::vector<std::string> entry_names(core::store::FileOps& ops, const fs::path& folder) {
    std::vector<std::string> names;
    auto entries = ops.list(folder, core::store::FollowLinks::Yes);
    if (!entries) return names;
    for (const auto& entry : *entries) {
        // string() can throw for a name the narrow encoding cannot express; catching it here loses
        // that one entry and not the whole listing.
        try {
            names.push_back(entry.filename().string());
        } catch (...) {
            // Not a name this program gives its files.
        }
    }
    std::ranges::sort(names);
    return names;
}

// One partial file, its recording claimed.
class Partial {
public:
    Partial(const fs::path& folder, std::string id, const platform::Sealer& sealer, core::store::FileOps& ops)
        : folder_(folder), id_(std::move(id)), sealer_(sealer), ops_(ops) {}

    // Compares the plain bytes of both copies and takes one of three ways: a cleanly closed saved
    // copy that is at least as long makes the partial redundant; an unclosed one that is at least
    // as long is repaired itself; otherwise the partial is repaired and renamed over the saved
    // copy.
    void run() {
        const fs::path partial = folder_ / file_of(id_, cm::kPartialAudio);
        const fs::path saved = folder_ / file_of(id_, cm::kFinishedAudio);
        const auto p_scan = sa::scan_path(partial);
        // A partial that does not scan counts as 0 bytes, so any saved copy that reads wins over
        // it. With no saved copy it still goes to the repair, whose error then picks the outcome.
        const std::uint64_t p = p_scan ? p_scan->plain_bytes : 0;
        const auto v = sa::scan_path(saved);
        // Only "not found" counts as missing. Any other read error may hide a longer saved copy,
        // which the rename further down would overwrite.
        const bool saved_missing =
            !v && v.error().kind == sa::AudioError::Kind::Io && core::store::is_not_found(v.error().code);
        if (!v && !saved_missing) {
            core::base::log_warn(kTarget,
                                 "meeting {}: its saved copy does not read right now; left with its partial for the "
                                 "next pass: {}",
                                 id_, v.error().text);
            return;
        }
        // Both hand-overs must succeed before the partial is removed; a failure in either returns
        // with both audio files still in place, so the next pass can repeat the step.
        if (v && v->closed_cleanly() && p <= v->plain_bytes) {
            if (auto h = cm::hand_over_tail(folder_, id_, file_of(id_, cm::kFinishedAudio)); !h) {
                core::base::log_warn(kTarget,
                                     "meeting {}: what its saved copy's repair kept does not reach its tail yet; left "
                                     "for the next pass: {}",
                                     id_, h.error().text);
                return;
            }
            if (auto h = cm::hand_over_tail(folder_, id_, file_of(id_, cm::kPartialAudio)); !h) {
                core::base::log_warn(kTarget,
                                     "meeting {}: what its partial's repair kept does not reach its tail yet; left for "
                                     "the next pass: {}",
                                     id_, h.error().text);
                return;
            }
            (void)ops_.remove(partial);
            return;
        }
        // With 64,000 bytes in the partial, an unclosed saved copy of 96,000 is repaired in place.
        // A saved copy of 32,000 loses to the partial even if it was closed cleanly.
        const bool repair_saved = v && p <= v->plain_bytes;
        auto kept = cm::repair_with_tail(folder_, id_, repair_saved ? saved : partial, sealer_);
        if (!kept) return failed(kept.error());
        if (repair_saved) {
            // The repair may keep less than the scan promised. The partial is then the longer copy
            // and stays, though the record below still gets the length the saved copy now has.
            if (*kept < p) {
                core::base::log_warn(
                    kTarget, "meeting {}: its partial holds more than its saved copy; kept for the next pass", id_);
            } else if (cm::hand_over_tail(folder_, id_, file_of(id_, cm::kPartialAudio))) {
                (void)ops_.remove(partial);
            }
        } else {
            // The partial won on its length before the repair, so the comparison is made again
            // with what was kept. If 96,000 bytes shrink to 50,000 beside a saved copy of 64,000,
            // the rename would lose audio; the error kind Other only logs and leaves both files.
            if (auto again = sa::scan_path(saved); again && *kept < again->plain_bytes)
                return failed(
                    {sa::AudioError::Kind::Other, "its saved copy holds more than its partial; both are kept", {}});
            // The saved copy is replaced: what its repair kept goes to the tail file first.
            if (auto h = cm::hand_over_tail(folder_, id_, file_of(id_, cm::kFinishedAudio)); !h)
                return failed(h.error());
            // The rename comes last: until it succeeds the partial keeps its own name, and a later
            // pass finds it again by its suffix.
            if (auto ec = ops_.rename(partial, saved)) return failed(sa::io_error(ec, "rename"));
        }
        recovered(*kept);
    }

private:
    void recovered(std::uint64_t kept) {
        core::base::log_info(kTarget, "recovered meeting {} ({} s)", id_, kept / kBytesPerSecond);
        auto record = cm::read_record(folder_, id_);
        if (!record) return;
        // Multiplying before dividing keeps the milliseconds: 48,000 bytes give 48,000,000 /
        // 32,000 = 1,500 ms, where dividing first would give 1,000.
        record->duration_ms = kept * 1000 / kBytesPerSecond;
        if (auto written = cm::write_record(*record, folder_); !written)
            core::base::log_warn(kTarget, "meeting {}: could not update metadata: {}", id_, written.error().message());
    }

    // The error kind decides whether the recording leaves the folder. Unsupported and InvalidData
    // are moved aside, each to its own folder; every other kind is only logged, and the files wait
    // for another pass.
    void failed(const sa::AudioError& error) {
        switch (error.kind) {
            case sa::AudioError::Kind::Unsupported:
                core::base::log_error(kTarget,
                                      "meeting {}: its partial recording is not audio this Windows account opens; kept "
                                      "whole in {}/: {}",
                                      id_, cm::kCantOpenFolder, error.text);
                // The notice is owed only once the move has worked, so it is not raised for a
                // recording that still lies in the pending folder.
                if (cm::move_to_outcome(folder_, id_, cm::kCantOpenFolder, ops_))
                    cm::cant_open_notice_owed().store(true);
                return;
            case sa::AudioError::Kind::InvalidData:
                core::base::log_warn(
                    kTarget, "meeting {}: the partial recording holds no audio that reads; moved aside whole: {}", id_,
                    error.text);
                (void)cm::move_to_outcome(folder_, id_, cm::kFailedFolder, ops_);
                return;
            default:
                core::base::log_error(kTarget, "meeting {}: could not recover partial recording: {}", id_, error.text);
        }
    }

    // Folder, sealer and file operations are borrowed, so a Partial must not outlive the call that
    // made it; recover_partial runs it as a temporary.
    const fs::path& folder_;
    std::string id_;
    const platform::Sealer& sealer_;
    core::store::FileOps& ops_;
};

void send_to(state::AppState& state, const fs::path& folder, const cm::PendingMeeting& record, const AudioSource& audio,
             const platform::Sealer& sealer, std::string_view outcome) {
    const auto& id = record.client_recording_id;
    if (std::holds_alternative<fs::path>(audio)) {
        if (outcome == cm::kTranscribedFolder) cm::ensure_record(folder, record);
        (void)cm::move_to_outcome(folder, id, outcome);
        return;
    }
    // A failed write leaves the meeting in the saving list, so its audio is still held for another
    // attempt.
    const bool written =
        write_into_folder(state, folder / outcome, record, std::get<speech::meeting::WavAudio>(audio), sealer);
    if (!written && outcome == cm::kTranscribedFolder)
        core::base::log_warn(kTarget, "meeting {}: its text is written, but the disk does not take its audio yet", id);
}

}  // namespace

void recover_partial(state::AppState& state, const fs::path& folder, const platform::Sealer& sealer,
                     core::store::FileOps& ops) {
    for (const auto& name : entry_names(ops, folder)) {
        // The size test also rejects a file named exactly like the suffix, which would otherwise
        // give an empty id.
        if (name.size() <= cm::kPartialAudio.size() || !name.ends_with(cm::kPartialAudio)) continue;
        std::string id = name.substr(0, name.size() - cm::kPartialAudio.size());
        // The running meeting's writer owns its partial: it is not even looked at.
        if (running_id(state) == id) continue;
        // The claim is a named variable so that it lasts through run() below. A meeting still in
        // the saving list is skipped, since its audio is written from memory by other code.
        const auto claim = cm::claim_recording(id);
        if (!claim || is_saving(state, id)) continue;
        // This guards against another process, which the checks above do not cover. Only
        // HeldElsewhere stops the recovery, and the lock object must live until run() has
        // returned.
        auto lock = speech::meeting::take_lock_file(folder, id, speech::meeting::kRecordingLockSuffix);
        if (lock.kind == speech::meeting::LockOutcome::Kind::HeldElsewhere) {
            core::base::log_info(kTarget,
                                 "meeting {}: another velto of this Windows account is recording it; left alone", id);
            continue;
        }
        Partial(folder, std::move(id), sealer, ops).run();
    }
}

bool write_into_folder(state::AppState& state, const fs::path& destination, const cm::PendingMeeting& record,
                       const speech::meeting::WavAudio& audio, const platform::Sealer& sealer) {
    const auto& id = record.client_recording_id;
    // This early look only spares a needless write; which task really gets the meeting is settled
    // by drop_saving after the write.
    if (!is_saving(state, id)) return false;
    if (auto written = write_held_audio(destination, record, audio, sealer); !written) {
        core::base::log_warn(kTarget, "meeting {}: disk still refuses it: {}", id, written.error());
        return false;
    }
    // The entry leaves memory only after the audio is on disk; the other way round, a refused
    // write would lose the recording. Erasing succeeds for one caller only, so two tasks cannot
    // both report success.
    if (drop_saving(state, id)) return true;
    // Another task took the meeting meanwhile and keeps it elsewhere: this copy goes again.
    auto& ops = core::store::real_file_ops();
    (void)ops.remove(destination / file_of(id, cm::kFinishedAudio));
    (void)ops.remove(destination / file_of(id, cm::kRecordFile));
    return false;
}

void mark_transcribed(state::AppState& state, const fs::path& folder, const cm::PendingMeeting& record,
                      const AudioSource& audio, const platform::Sealer& sealer) {
    send_to(state, folder, record, audio, sealer, cm::kTranscribedFolder);
}

void mark_too_short(state::AppState& state, const fs::path& folder, const cm::PendingMeeting& record,
                    const AudioSource& audio, const platform::Sealer& sealer) {
    send_to(state, folder, record, audio, sealer, cm::kTooShortFolder);
}

void restart_cut_splits(const fs::path& folder, core::store::FileOps& ops) {
    const auto leftover = cm::split_leftover_bases(folder, ops);
    // The set makes each id come up once, in sorted order, even when several leftover files name
    // the same recording.
    for (const auto& id : std::set<std::string>(leftover.begin(), leftover.end())) {
        const auto claim = cm::claim_recording(id);
        if (!claim) continue;
        core::base::log_info(kTarget, "meeting {}: a split cut off halfway is started over", id);
        (void)cm::remove_split_files(folder, id, ops);
    }
}

std::size_t retry_role_refused(const fs::path& folder, core::store::FileOps& ops) {
    const fs::path aside = folder / cm::kFailedFolder;
    std::size_t back = 0;
    // Each record is a copy, so clearing its mark below changes nothing on disk until write_record
    // runs.
    for (auto record : cm::saved_recordings(aside)) {
        if (!record.role_refused) continue;
        const auto claim = cm::claim_recording(record.client_recording_id);
        if (!claim) continue;
        if (!cm::move_back_from_aside(aside, folder, record.client_recording_id, ops)) {
            core::base::log_error(kTarget, "meeting {}: could not take it back from {}/", record.client_recording_id,
                                  cm::kFailedFolder);
            continue;
        }
        // The mark is cleared after the move and written to the main folder, where the files now
        // lie. If the move fails, the recording stays aside with its mark and is tried again on
        // the next call.
        record.role_refused = false;
        if (auto written = cm::write_record(record, folder); !written)
            core::base::log_warn(kTarget, "meeting {}: back for another try, but the role mark stays on its file: {}",
                                 record.client_recording_id, written.error().message());
        // Counts recordings moved back, including those whose cleared mark could not be written.
        ++back;
    }
    return back;
}

}  // namespace velto::app::meeting
