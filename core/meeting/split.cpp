/*
 * Cuts finished recordings longer than a limit into parts with their own record and sealed audio.
 * A split walks the source record by record into a writer, checks the parts under temporary names,
 * renames them, and only then removes the original or moves it aside. Because the original
 * outlives the earlier steps, a split that was cut off can be run again: temporary leftovers are
 * deleted, and parts with final names are either accepted as a complete set or removed and
 * rewritten. The kind of failure decides whether a recording stays for a later pass or goes to an
 * aside folder.
 */
#include "core/meeting/split.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/base/log.h"
#include "core/meeting/claims.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/split_part_writer.h"
#include "core/sealed_audio/repair.h"
#include "core/sealed_audio/sealed_audio.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace sa = core::sealed_audio;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";
constexpr std::string_view kAudioTarget = "velto_core::sealed_audio";

std::string file_of(std::string_view id, std::string_view suffix) { return std::string(id) + std::string(suffix); }

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A failed listing gives an empty result; a caller that must tell it from an empty folder passes
// failed.
std::vector<std::string> names_in(const fs::path& folder, store::FileOps& ops, std::error_code* failed = nullptr) {
    std::vector<std::string> names;
    auto entries = ops.list(folder, store::FollowLinks::Yes);
    if (!entries) {
        if (failed) *failed = entries.error();
        return names;
    }
    for (const auto& entry : *entries) {
        try {
            names.push_back(entry.filename().string());
        } catch (...) {
            // Not a name this program gives its files.
        }
    }
    return names;
}

bool present(const fs::path& path) { return store::real_file_ops().status(path, store::FollowLinks::No).has_value(); }

// The number of a final part of the recording: "<id>-part<n>.velto-audio" or "<id>-part<n>.json".
std::optional<std::uint64_t> final_part_number(std::string_view name, std::string_view id) {
    for (const auto suffix : {kFinishedAudio, kRecordFile}) {
        // The name of a partial audio file ends like that of a finished one, so it has to be ruled
        // out by itself.
        if (!name.ends_with(suffix) || name.ends_with(kPartialAudio)) continue;
        const auto stem = name.substr(0, name.size() - suffix.size());
        // The last "-part" counts, as an id may contain one itself: "a-part2-part3.json" is part 3
        // of "a-part2" and no part of "a".
        const auto at = stem.rfind("-part");
        if (at == std::string_view::npos || stem.substr(0, at) != id) continue;
        const auto digits = stem.substr(at + 5);
        // Eighteen digits always fit into 64 bits, so std::stoull below cannot throw for a number
        // out of range.
        if (!all_digits(digits) || digits.size() > 18) continue;
        return std::stoull(std::string(digits));
    }
    return std::nullopt;
}

// Why a split did not come through.
struct SplitFailure {
    // The kind steers fail(): Sealing leaves the recording where it is, NoneOpen sends it to the
    // can't-open folder and File to the failed folder, provided sealing itself still works.
    enum class Kind { File, Sealing, NoneOpen };
    Kind kind = Kind::File;
    std::string text;
};

// One walk over the source's records in order: each that opens goes to the sink (when there is one),
// each that does not is logged and stands as silence (held back until the first that opens).
struct WalkOutcome {
    std::uint64_t failed = 0;
    bool any_opened = false;
    std::optional<std::string> first_failure;
};
// Without a sink the walk writes nothing and only counts the records that fail. A source without
// records succeeds with any_opened false.
std::expected<WalkOutcome, SplitFailure> walk_source(const fs::path& file, const platform::Sealer& sealer,
                                                     std::string_view label, SplitPartWriter* sink) {
    auto opened = sa::File::open(file, sa::File::Mode::Read);
    if (!opened) return std::unexpected(SplitFailure{SplitFailure::Kind::File, opened.error().text});
    auto s = sa::scan(*opened);
    if (!s) return std::unexpected(SplitFailure{SplitFailure::Kind::File, s.error().text});
    if (!s->has_magic) return std::unexpected(SplitFailure{SplitFailure::Kind::NoneOpen, "not sealed audio"});
    auto places = sa::places_of(*opened, *s, sealer, label, sa::stream_key(file));
    if (!places) return std::unexpected(SplitFailure{SplitFailure::Kind::File, places.error().text});
    WalkOutcome out;
    std::string zeros;
    // Bytes of silence due for failed records at the start. They are held back so that nothing
    // reaches the sink when no record opens at all. If records of 10 and 20 bytes fail and the
    // third opens, 30 bytes of silence go out just before it.
    std::uint64_t owed = 0;
    auto to_sink = [&](std::string_view bytes) -> std::expected<void, sa::AudioError> {
        if (!sink) return {};
        return sink->write(bytes);
    };
    // The first record starts after the 8 bytes at the head of the file. Each record is an 8-byte
    // header followed by its sealed bytes, so one at 8 with 100 sealed bytes puts the next at 116.
    std::uint64_t pos = 8;
    for (std::uint64_t index = 0; index < s->records; ++index) {
        auto head = opened->read_at(pos, 8);
        if (!head) return std::unexpected(SplitFailure{SplitFailure::Kind::File, head.error().text});
        const sa::Header h = sa::read_header(*head);
        auto sealed = opened->read_at(pos + 8, h.sealed);
        if (!sealed) return std::unexpected(SplitFailure{SplitFailure::Kind::File, sealed.error().text});
        pos += 8 + h.sealed;
        // The label depends on the record's index, so index must advance for records that fail as
        // well.
        auto plain = sa::open_record(sealer, places->label_of(index), *sealed, h.plain);
        if (plain) {
            if (owed > 0)
                if (auto r = sa::write_silence(to_sink, zeros, std::exchange(owed, 0)); !r)
                    return std::unexpected(SplitFailure{SplitFailure::Kind::File, r.error().text});
            if (auto r = to_sink(*plain); !r)
                return std::unexpected(SplitFailure{SplitFailure::Kind::File, r.error().text});
            out.any_opened = true;
            continue;
        }
        core::base::log_warn(kAudioTarget,
                             "sealed audio: record {} of {} does not open ({}); {} bytes of silence stand in for it",
                             index, s->records, plain.error(), h.plain);
        if (!out.first_failure) out.first_failure = plain.error();
        ++out.failed;
        // Once something has opened, silence is written at once and as long as the lost audio,
        // which keeps everything after it at its place in time.
        if (out.any_opened) {
            if (auto r = sa::write_silence(to_sink, zeros, h.plain); !r)
                return std::unexpected(SplitFailure{SplitFailure::Kind::File, r.error().text});
        } else {
            owed += h.plain;
        }
    }
    // Nothing was written to the sink in this case, since all the silence was still held back.
    if (s->records > 0 && !out.any_opened)
        return std::unexpected(SplitFailure{SplitFailure::Kind::NoneOpen, out.first_failure.value_or("")});
    return out;
}

// Every part closed cleanly, opening at both ends, the parts' audio adding up to the recording's.
std::optional<SplitFailure> check_parts(const fs::path& folder, const std::vector<std::string>& parts,
                                        std::string_view audio_suffix, std::uint64_t total,
                                        const platform::Sealer& sealer, std::string_view label) {
    std::uint64_t sum = 0;
    for (const auto& part : parts) {
        const fs::path file = folder / file_of(part, audio_suffix);
        auto s = sa::scan_path(file);
        // A part whose end was not written properly is refused before its byte count is added to
        // the sum.
        if (!s || !s->closed_cleanly())
            return SplitFailure{SplitFailure::Kind::File, fmt::format("{} is not written to its end", part)};
        if (!sa::records_open(file, sealer, label, sa::BothEnds::Yes))
            return SplitFailure{SplitFailure::Kind::File, fmt::format("{} does not open", part)};
        sum += s->plain_bytes;
    }
    // Catches audio that was lost or doubled between parts although each part is sound by itself.
    // The total is the even one from run(), not the raw count of the source.
    if (sum != total)
        return SplitFailure{SplitFailure::Kind::File,
                            fmt::format("the parts hold {} bytes of audio, the recording {}", sum, total)};
    return std::nullopt;
}

// One split of one recording, used for a single run(). It keeps references to the caller's folder,
// record, sealer and list, so these must outlive it. The record must name an owner, because the
// constructor dereferences owner_sub for the label.
class Split {
public:
    Split(const fs::path& folder, const PendingMeeting& record, std::uint64_t limit, const platform::Sealer& sealer,
          const RemoveRecording& remove, std::vector<std::string>& set_aside)
        : folder_(folder),
          record_(record),
          id_(record.client_recording_id),
          label_(sa::meeting_audio_tag(*record.owner_sub)),
          part_size_(split_part_size(limit)),
          sealer_(sealer),
          remove_(remove),
          set_aside_(set_aside) {}

    // The order matters: temporary leftovers go first so that they cannot mix with new parts, then
    // final parts from an earlier run are dealt with, then new ones are written, checked and
    // renamed. The original is not touched before done() or fail().
    void run() {
        (void)remove_split_files(folder_, id_);
        auto s = sa::scan_path(folder_ / file_of(id_, kFinishedAudio));
        if (!s) return fail({SplitFailure::Kind::File, s.error().text});
        // An odd last byte is dropped, in step with the even part size.
        total_ = s->plain_bytes & ~std::uint64_t{1};
        // Rounds up, with at least one part for empty audio. A source of 2501 bytes and a limit of
        // 1001 give a total of 2500, a part size of 1000 and 3 parts: (2500 + 999) / 1000.
        count_ = std::max<std::uint64_t>(1, (total_ + part_size_ - 1) / part_size_);
        // Parts a cut-off split already gave their final names.
        const auto finals = final_parts();
        if (!finals.empty()) {
            if (!take_over(finals)) return;
            // Fewer or more finals than expected, or a set that fails its checks, is removed and
            // written anew. After a cut-off at two of three parts, both go and all three are
            // written again.
            if (finals.size() == count_ && finish_from_finals(finals)) return;
            for (const auto& part : finals) remove_(folder_, part);
        }
        std::vector<std::string> parts;
        auto failure = write_parts(parts);
        const std::string split_audio = file_of(kFinishedAudio, kSplitSuffix);
        if (!failure) failure = check_parts(folder_, parts, split_audio, total_, sealer_, label_);
        if (!failure) failure = rename_parts(parts);
        if (failure) {
            // Parts that already have final names must go too, or they would stand beside the
            // original and hold the same audio twice.
            for (const auto& part : renamed_) remove_(folder_, part);
            (void)remove_split_files(folder_, id_);
            return fail(*failure);
        }
        done(parts.size());
    }

private:
    // Final parts, by number; claimed (all, or the split waits for a later pass).
    std::vector<std::string> final_parts() {
        // Keyed by number, so part 10 comes after part 2. A part found by both its record and its
        // audio is entered once.
        std::map<std::uint64_t, std::string> found;
        for (const auto& name : names_in(folder_, store::real_file_ops()))
            if (auto n = final_part_number(name, id_)) found.emplace(*n, fmt::format("{}-part{}", id_, *n));
        std::vector<std::string> out;
        for (auto& [n, part] : found) out.push_back(std::move(part));
        return out;
    }
    bool take_over(const std::vector<std::string>& finals) {
        // One part held elsewhere stops the whole split before anything is removed. Claims already
        // gathered stay in part_claims_ until this object ends.
        for (const auto& part : finals) {
            auto claim = claim_recording(part);
            if (!claim) {
                core::base::log_info(kTarget, "meeting {}: its part {} is in hand elsewhere; the split waits", id_,
                                     part);
                return false;
            }
            part_claims_.push_back(std::move(*claim));
        }
        return true;
    }
    // Every part is there under its final name: the split is finished without writing them again.
    bool finish_from_finals(const std::vector<std::string>& finals) {
        // The caller has checked that there are exactly count_ finals, so the index stays in
        // range. The names must run from 1 to count_ without a gap.
        for (std::uint64_t n = 1; n <= count_; ++n)
            if (finals[n - 1] != fmt::format("{}-part{}", id_, n)) return false;
        for (const auto& part : finals)
            if (!read_record(folder_, part)) return false;
        // check_parts returns a failure or nothing, so a value here means the parts are not good.
        if (check_parts(folder_, finals, kFinishedAudio, total_, sealer_, label_)) return false;
        // The earlier run's count of failed records is lost, so the source is walked again without
        // a sink. done() needs that count to choose between removing the original and keeping it.
        auto walked = walk_source(folder_ / file_of(id_, kFinishedAudio), sealer_, label_, nullptr);
        if (!walked) return false;
        failed_records_ = walked->failed;
        core::base::log_info(kTarget, "meeting {}: its split was cut off after its parts were written; finished now",
                             id_);
        done(finals.size());
        return true;
    }

    std::optional<SplitFailure> write_parts(std::vector<std::string>& parts) {
        SplitPartWriter writer(total_, part_size_, record_, folder_, sealer_, label_, parts);
        auto walked = walk_source(folder_ / file_of(id_, kFinishedAudio), sealer_, label_, &writer);
        if (!walked) return walked.error();
        failed_records_ = walked->failed;
        // The writer fills parts, but a part counts as written only when its record is on disk
        // under the temporary name.
        std::uint64_t written = 0;
        for (const auto& part : parts)
            if (present(folder_ / file_of(part, ".json.split"))) ++written;
        if (written < count_)
            return SplitFailure{SplitFailure::Kind::File, "the recording ends before its records say"};
        // Records may have failed only because sealing broke down midway. Their silence would then
        // stand for audio that could still be opened later, so the parts are given up and the
        // recording waits.
        if (failed_records_ > 0 && !sa::sealing_works(sealer_, label_))
            return SplitFailure{SplitFailure::Kind::Sealing, "sealing stopped working while it was split"};
        return std::nullopt;
    }

    std::optional<SplitFailure> rename_parts(const std::vector<std::string>& parts) {
        auto& ops = store::real_file_ops();
        for (const auto& part : parts) {
            // Claimed before its record gets the final name, so that a task listing the folder
            // finds the part in hand until this split ends.
            auto claim = claim_recording(part);
            if (claim) part_claims_.push_back(std::move(*claim));
            for (const auto suffix : {kRecordFile, kFinishedAudio}) {
                const std::string final_name = file_of(part, suffix);
                if (auto ec = ops.rename(folder_ / (final_name + std::string(kSplitSuffix)), folder_ / final_name))
                    return SplitFailure{SplitFailure::Kind::File, fmt::format("{}: {}", final_name, ec.message())};
                // Noted as soon as the record is renamed: if the audio's rename then fails, run()
                // still removes this half-renamed part.
                if (suffix == kRecordFile) renamed_.push_back(part);
            }
        }
        return std::nullopt;
    }

    void done(std::size_t parts) {
        core::base::log_info(kTarget, "meeting {}: split into {} parts", id_, parts);
        // Only when every record opened do the parts hold all the audio, so only then may the
        // original go. Its unread tail is still kept.
        if (failed_records_ == 0) {
            remove_(folder_, id_);
            set_tail_aside(folder_, id_);
            return;
        }
        core::base::log_error(kTarget,
                              "meeting {}: {} of its records did not open; the parts have silence there, the original "
                              "is kept in {}/",
                              id_, failed_records_, kFailedFolder);
        ensure_record(folder_, record_);
        (void)move_to_outcome(folder_, id_, kFailedFolder);
        // The mark tells split_recording not to take this original back from the failed folder;
        // without it, the next take-back would split it a second time.
        const fs::path mark = folder_ / kFailedFolder / file_of(id_, kSplitMark);
        if (auto ec = store::real_file_ops().write(mark, "", store::Flush::Yes))
            core::base::log_warn(kTarget, "meeting {}: could not mark it as split: {}", id_, ec.message());
    }

    // Sealing is tested before NoneOpen is looked at, because with sealing down no record opens
    // and a good recording would be put among those that can't be opened. Only the last branch
    // reports the id through set_aside_.
    void fail(const SplitFailure& failure) {
        if (failure.kind == SplitFailure::Kind::Sealing || !sa::sealing_works(sealer_, label_)) {
            core::base::log_warn(kTarget,
                                 "meeting {}: could not be split, sealing does not work right now ({}); left for the "
                                 "next pass",
                                 id_, failure.text);
            return;
        }
        if (failure.kind == SplitFailure::Kind::NoneOpen) {
            core::base::log_error(kTarget, "meeting {}: does not open on this Windows account ({}); kept in {}/", id_,
                                  failure.text, kCantOpenFolder);
            (void)move_to_outcome(folder_, id_, kCantOpenFolder);
            cant_open_notice_owed().store(true);
            return;
        }
        core::base::log_error(kTarget, "meeting {}: could not be split, set aside in {}/: {}", id_, kFailedFolder,
                              failure.text);
        (void)move_to_outcome(folder_, id_, kFailedFolder);
        set_aside_.push_back(id_);
    }

    const fs::path& folder_;
    const PendingMeeting& record_;
    const std::string& id_;
    std::string label_;
    std::uint64_t part_size_;
    const platform::Sealer& sealer_;
    const RemoveRecording& remove_;
    std::vector<std::string>& set_aside_;
    std::uint64_t total_ = 0;
    std::uint64_t count_ = 1;
    std::uint64_t failed_records_ = 0;
    std::vector<std::string> renamed_;
    std::vector<RecordingClaim> part_claims_;
};

// Audio that cannot be scanned counts as not longer, so such a recording is left alone here.
bool longer_than(const fs::path& folder, std::string_view id, std::uint64_t limit) {
    auto s = sa::scan_path(folder / file_of(id, kFinishedAudio));
    return s && s->plain_bytes > limit;
}

}  // namespace

std::optional<std::string> split_part_base(std::string_view name) {
    if (!name.ends_with(kSplitSuffix)) return std::nullopt;
    name.remove_suffix(kSplitSuffix.size());
    const auto at = name.rfind("-part");
    if (at == std::string_view::npos) return std::nullopt;
    const auto tail = name.substr(at + 5);
    // Only the digits up to the first dot are tested. "a-part2.json.split" loses its suffix,
    // leaves "2.json" after "-part" and gives the base "a".
    if (!all_digits(tail.substr(0, tail.find('.')))) return std::nullopt;
    return std::string(name.substr(0, at));
}

// Only a failed listing is reported; a file that will not go is passed over.
std::error_code remove_split_files(const fs::path& folder, std::string_view base, store::FileOps& ops) {
    std::error_code failed;
    const auto names = names_in(folder, ops, &failed);
    if (failed) return failed;
    for (const auto& name : names)
        if (split_part_base(name) == base) (void)ops.remove(folder / name);
    return {};
}

// A base comes back once for each leftover file, so the result can hold duplicates.
std::vector<std::string> split_leftover_bases(const fs::path& folder, store::FileOps& ops) {
    std::vector<std::string> bases;
    for (const auto& name : names_in(folder, ops))
        if (auto base = split_part_base(name)) bases.push_back(std::move(*base));
    return bases;
}

// A recording without a tail returns silently. When the folder cannot be made or the move fails,
// the tail stays in place and that is logged.
void set_tail_aside(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    const std::string name = file_of(id, kTailFile);
    if (!ops.status(folder / name, store::FollowLinks::No)) return;
    const fs::path aside = folder / kFailedFolder;
    std::error_code ec = ops.create_directories(aside);
    if (!ec) ec = move_file(folder / name, aside / name, ops);
    if (ec)
        core::base::log_warn(kTarget, "meeting {}: up; what of it never read stays beside where it was: {}", id,
                             ec.message());
    else
        core::base::log_warn(kTarget, "meeting {}: up; what of it never read is kept in {}/", id, kFailedFolder);
}

void remove_recording_files(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    for (const auto suffix : {kFinishedAudio, kRecordFile, kResumeFile}) (void)ops.remove(folder / file_of(id, suffix));
}

// Even and never below 2, which also keeps the division in run() from dividing by zero. A limit of
// 1001 gives 1000; 0 and 1 give 2.
std::uint64_t split_part_size(std::uint64_t limit) { return std::max<std::uint64_t>(2, limit & ~std::uint64_t{1}); }

std::vector<std::string> split_recording(const fs::path& folder, std::uint64_t limit, bool take_back,
                                         const platform::Sealer& sealer, const RemoveRecording& remove) {
    std::vector<std::string> set_aside;
    // Taken back before the main loop lists the folder, so a recording returned here can be split
    // in the same call. Its claim ends with the iteration and is made anew below.
    if (take_back) {
        const fs::path aside = folder / kFailedFolder;
        for (const auto& record : saved_recordings(aside)) {
            const auto& id = record.client_recording_id;
            if (!longer_than(aside, id, limit) || present(aside / file_of(id, kSplitMark))) continue;
            const auto claim = claim_recording(id);
            if (!claim) continue;
            if (!move_back_from_aside(aside, folder, id))
                core::base::log_error(kTarget, "meeting {}: could not take it back from {}/", id, kFailedFolder);
        }
    }
    for (const auto& record : saved_recordings(folder)) {
        // The owner is tested here because the constructor of Split relies on it; recordings
        // without one are never split.
        if (!record.owner_sub || !longer_than(folder, record.client_recording_id, limit)) continue;
        // Declared before the Split, so the claim on the original holds until run() has finished.
        const auto claim = claim_recording(record.client_recording_id);
        if (!claim) continue;
        Split(folder, record, limit, sealer, remove, set_aside).run();
    }
    return set_aside;
}

}  // namespace velto::core::meeting
