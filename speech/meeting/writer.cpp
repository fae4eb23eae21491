/*
 * Mixes one or two capture buffers into 16-bit PCM and appends it as sealed records to a partial
 * file, falling back to memory when sealing or writing fails. After open, each drain moves new
 * samples into the per-source queues, mixes as much as both sources can supply and hands the bytes
 * to write_pcm; the rest waits for the next drain. The final drain sets finished_, after which
 * drains and attach_second do nothing. The queues, counters, held audio and file are shared under
 * mu_, and drain_locked and write_pcm expect it to be held.
 */
#include "speech/meeting/writer.h"

#include <algorithm>
#include <cmath>

#include "core/audio/pcm16.h"
#include "core/base/log.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/file.h"

namespace velto::speech::meeting {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";

std::filesystem::path with_suffix(const std::filesystem::path& folder, std::string_view id, std::string_view suffix) {
    return folder / (std::string(id) + std::string(suffix));
}

// Once set, the flag stays set and later samples are not scanned. A NaN sample fails the
// comparison and does not count as heard.
void note_heard(std::span<const float> samples, bool& heard) {
    if (heard) return;
    for (float v : samples)
        if (std::fabs(v) >= kHeard) {
            heard = true;
            return;
        }
}

// The count is limited to what is there, because the final mix can be longer than one of the two
// queues.
void drop_front(std::vector<float>& samples, std::size_t n) {
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(n, samples.size())));
}

}  // namespace

LockOutcome take_lock_file(const std::filesystem::path& folder, std::string_view id, std::string_view suffix) {
    const auto path = with_suffix(folder, id, suffix);
    // Only a lock file replaced during the attempt is tried again. After three such rounds it is
    // reported as held elsewhere.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto t = platform::try_lock_file(path);
        switch (t.kind) {
            case platform::LockTry::Kind::Locked: return {LockOutcome::Kind::Locked, std::move(t.lock)};
            case platform::LockTry::Kind::HeldElsewhere: return {LockOutcome::Kind::HeldElsewhere, std::nullopt};
            case platform::LockTry::Kind::Denied: return {LockOutcome::Kind::Denied, std::nullopt};
            case platform::LockTry::Kind::OpenFailed:
            case platform::LockTry::Kind::LockFailed:
                core::base::log_warn(kTarget, "meeting {}: no {} lock ({}); going on without", id, suffix, t.error);
                return {LockOutcome::Kind::Unavailable, std::nullopt};
            case platform::LockTry::Kind::NoIdentity:
                core::base::log_warn(
                    kTarget, "meeting {}: the folder cannot tell its {} lock file apart; going on without", id, suffix);
                return {LockOutcome::Kind::Unavailable, std::nullopt};
            case platform::LockTry::Kind::Replaced: break;
        }
    }
    return {LockOutcome::Kind::HeldElsewhere, std::nullopt};
}

float peak_block_level(std::span<const float> samples) {
    float peak = 0.0f;
    for (std::size_t at = 0; at < samples.size(); at += kLevelBlock) {
        const std::size_t n = std::min(kLevelBlock, samples.size() - at);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += double(samples[at + i]) * double(samples[at + i]);
        // The level is five times the block's RMS, capped at 1: an RMS of 0.1 gives 0.5, and 0.2
        // or more gives 1. A short last block is averaged over its own length.
        const float level = static_cast<float>(5.0 * std::sqrt(sum / double(n)));
        // A single NaN sample spoils its whole block, which is left out so that the peak stays a
        // number.
        if (std::isnan(level)) continue;
        peak = std::max(peak, std::min(level, 1.0f));
    }
    return peak;
}

std::shared_ptr<MeetingWriter> MeetingWriter::open(const std::filesystem::path& folder, std::string id,
                                                   std::string_view owner_id, Buffer first,
                                                   std::optional<Buffer> second,
                                                   std::shared_ptr<PausableMeetingClock> clock, WriterOptions options) {
    // A writer is returned even when the disk refuses. It then has no file_ and collects the
    // recording in held_.
    std::shared_ptr<MeetingWriter> w(new MeetingWriter());
    w->id_ = std::move(id);
    w->partial_path_ = with_suffix(folder, w->id_, kPartialSuffix);
    w->sealer_ = options.sealer ? options.sealer : &platform::user_sealer();
    w->write_at_ = options.write_at ? std::move(options.write_at)
                                    : WriteAt([](platform::File& f, std::uint64_t at, std::string_view bytes) {
                                          return f.write_at(at, bytes);
                                      });
    w->clock_source_ = options.clock ? options.clock : &core::base::system_clock();
    w->first_ = std::move(first);
    w->second_ = std::move(second);
    w->clock_ = std::move(clock);

    std::error_code ec;
    ec = platform::create_folders(folder);
    if (!ec) {
        // Content already in a partial file of this id is discarded.
        auto file = platform::File::open(w->partial_path_, platform::OpenMode::CreateTruncate);
        if (!file)
            ec = file.error();
        else if (auto wrote = w->write_at_(*file, 0, core::sealed_audio::kMagic); wrote)
            ec = wrote;
        else
            w->file_ = std::move(*file);
    }
    // file_ is set only after the magic was written, so a writer with a file can append its
    // records right behind it.
    if (ec || !w->file_) {
        core::base::log_error(kTarget, "meeting {}: cannot write to disk, keeping it in memory: {}", w->id_,
                              ec.message());
        w->file_.reset();
        w->trouble_ = true;
        w->good_length_ = 0;
    } else {
        w->good_length_ = core::sealed_audio::kMagic.size();
        // The lock is taken only for a recording with a file. Failing to get it does not stop the
        // recording; holds_lock then answers false.
        if (auto lock = take_lock_file(folder, w->id_, kRecordingLockSuffix); lock.kind == LockOutcome::Kind::Locked)
            w->lock_ = std::move(lock.lock);
    }
    if (w->second_) w->canceller_.emplace();
    w->tag_ = core::sealed_audio::meeting_audio_tag(owner_id);
    w->last_flush_ = w->clock_source_->steady_now();
    return w;
}

std::uint64_t MeetingWriter::position_now() const {
    // Without a clock the position stays 0, so drains add no silence.
    return clock_ ? clock_->elapsed_ms(clock_source_->steady_now()) : 0;
}

void MeetingWriter::drain(Final final, std::uint64_t position_ms, std::uint64_t holdback) {
    std::lock_guard lk(mu_);
    drain_locked(final, position_ms, holdback);
}

// Needs mu_ held. It is separate from drain so that periodic_drain can drain and read the results
// under one lock.
void MeetingWriter::drain_locked(Final final, std::uint64_t position_ms, std::uint64_t holdback) {
    if (finished_) return;
    const bool last = final == Final::Yes;
    // Set before the samples are taken, so the final drain happens once even if it finds nothing
    // to write.
    if (last) finished_ = true;
    // The final drain takes what was captured and adds no silence after it.
    const auto padding = last ? Padding::None : Padding::Silence;

    const std::size_t first_before = first_samples_.size();
    drain_with_silence(*first_, padding, position_ms, first_samples_);
    // Only the samples that just arrived are checked; those left from earlier drains were checked
    // then.
    note_heard(std::span(first_samples_).subspan(first_before), first_heard_);
    if (second_) {
        const std::size_t before = second_samples_.size();
        drain_with_silence(**second_, padding, position_ms, second_samples_);
        if (second_is_microphone_) note_heard(std::span(second_samples_).subspan(before), second_heard_);
        // Removes samples of the second source that belong to time already written. This can take
        // several drains: with 1,000 to drop and 600 queued, 600 go now and 400 stay due.
        const std::size_t dropped =
            static_cast<std::size_t>(std::min<std::uint64_t>(second_drop_, second_samples_.size()));
        drop_front(second_samples_, dropped);
        second_drop_ -= dropped;
    }

    // Roles are settled here because either source can be the microphone, and the canceller takes
    // the microphone first and the system sound second.
    std::vector<float>& mic = second_ && second_is_microphone_ ? second_samples_ : first_samples_;
    std::vector<float>* sound = !second_ ? nullptr : (second_is_microphone_ ? &first_samples_ : &second_samples_);

    std::size_t n = 0;
    if (!second_) {
        n = first_samples_.size();
    } else if (last) {
        // At the end the longer source sets the length and the shorter one counts as silence
        // beyond its last sample, so no captured audio is cut off.
        n = std::max(first_samples_.size(), second_samples_.size());
    } else {
        // Keeps the newest system sound back so the canceller can look ahead past the part being
        // mixed. With 5,000 sound samples, a holdback of 500 and 4,800 microphone samples, n is
        // 4,500.
        const std::size_t sound_usable =
            sound->size() > holdback ? sound->size() - static_cast<std::size_t>(holdback) : 0;
        n = std::min(sound_usable, mic.size());
    }
    if (n == 0) return;

    std::vector<float> out(n, 0.0f);
    if (!second_) {
        for (std::size_t k = 0; k < n; ++k) out[k] = std::clamp(first_samples_[k], -1.0f, 1.0f);
    } else {
        std::vector<float> cleaned;
        if (canceller_) cleaned = canceller_->process(mic, *sound, n);
        // A canceller result of any other length than n is not used; the microphone goes into the
        // mix as captured.
        const std::vector<float>& heard = cleaned.size() == n ? cleaned : mic;
        for (std::size_t k = 0; k < n; ++k) {
            const float m = k < heard.size() ? heard[k] : 0.0f;
            const float s = k < sound->size() ? (*sound)[k] : 0.0f;
            // The sum of two sources can exceed full scale: 0.8 + 0.5 is limited to 1.0 before the
            // conversion to 16 bits.
            out[k] = std::clamp(m + s, -1.0f, 1.0f);
        }
    }
    note_heard(out, mix_heard_);
    // Keeps the highest level since periodic_drain last took it, so drains in between do not hide
    // a peak.
    level_ = std::max(level_, peak_block_level(out));
    // Both queues lose the same n samples, which keeps their fronts at the same moment of the
    // recording.
    drop_front(first_samples_, n);
    drop_front(second_samples_, n);
    write_pcm(core::audio::pcm16_bytes(out));
}

void MeetingWriter::write_pcm(std::string pcm) {
    // New audio must queue behind audio already held, or the file would get it out of order.
    const bool from_held = !held_.empty() || !file_;
    if (from_held) held_ += pcm;
    // After a failed write the file is not opened again here, so all later audio stays in held_.
    if (!file_) return;
    // A view into held_ or pcm, so neither may change until the loop is done.
    const std::string_view source = from_held ? std::string_view(held_) : std::string_view(pcm);
    std::size_t written = 0;
    while (written < source.size()) {
        const std::string_view chunk = source.substr(written, kWriteChunk);
        // Each record bound to its place in the file, under the recording's key.
        auto sealed = core::sealed_audio::seal_records(
            *sealer_, core::sealed_audio::RecordPlaces::bound(tag_, core::sealed_audio::stream_key(partial_path_)),
            records_on_disk_, chunk);
        // A sealing failure leaves the file open. The unsealed bytes go to held_, and the next
        // write_pcm tries them first. The error is logged once per writer.
        if (!sealed) {
            if (!sealing_reported_) {
                core::base::log_error(kTarget,
                                      "meeting: sealing failed, keeping the audio in memory until it works again: {}",
                                      sealed.error());
                sealing_reported_ = true;
                trouble_ = true;
            }
            break;
        }
        // A failed write may leave part of a record behind. Truncating to good_length_ ends the
        // file after its last whole record, and the file is then given up.
        if (auto ec = write_at_(*file_, good_length_, *sealed); ec) {
            core::base::log_error(kTarget, "meeting: writing to disk failed, keeping the rest in memory: {}",
                                  ec.message());
            (void)file_->truncate(good_length_);
            (void)file_->close();
            file_.reset();
            trouble_ = true;
            break;
        }
        // The counters move only after a successful write, so a chunk that failed to seal is tried
        // again with the same record number and file position.
        plain_on_disk_ += chunk.size();
        records_on_disk_ += core::sealed_audio::record_count(chunk.size());
        good_length_ += sealed->size();
        written += chunk.size();
    }
    // Keeps exactly the bytes that did not reach the disk: if 64,000 of 96,000 were written, the
    // last 32,000 stay held.
    if (from_held)
        held_.erase(0, written);
    else if (written < pcm.size())
        held_.append(pcm, written, std::string::npos);
}

DrainReading MeetingWriter::periodic_drain() {
    // Filled under the lock but flushed after its release, so a slow device does not block other
    // users of the writer.
    std::optional<platform::File> duplicate;
    DrainReading r;
    {
        std::lock_guard lk(mu_);
        const std::uint64_t position = position_now();
        const std::uint64_t holdback = canceller_ ? canceller_->far_lookahead() : 0;
        // Silence is filled in only up to kDrainBehindMs before now, leaving late samples time to
        // arrive before zeros take their place. Early in the meeting the subtraction stops at 0.
        drain_locked(Final::No, position > kDrainBehindMs ? position - kDrainBehindMs : 0, holdback);
        r.first_heard = first_heard_;
        r.second_heard = second_heard_;
        r.mix_heard = mix_heard_;
        r.second_is_microphone = second_ && second_is_microphone_;
        r.second_since_ms = second_since_;
        // Trouble and level are handed over once and reset, while the heard flags keep their
        // values for later readings.
        r.trouble = std::exchange(trouble_, false);
        r.level = std::exchange(level_, 0.0f);
        r.position_ms = position;
        const auto now = clock_source_->steady_now();
        // last_flush_ moves only when the handle could be duplicated, so a failed duplication is
        // tried again at the next drain. A failed flush waits for the full interval.
        if (file_ && now - last_flush_ >= kDeviceFlushEvery) {
            if (auto d = file_->duplicate()) {
                duplicate = std::move(*d);
                last_flush_ = now;
            }
        }
    }
    if (duplicate)
        if (auto ec = duplicate->flush(); ec)
            core::base::log_warn(kTarget, "meeting: could not reach the disk itself: {}", ec.message());
    return r;
}

void MeetingWriter::flush_to_disk() {
    std::lock_guard lk(mu_);
    // Drains up to the present moment with no holdback, so the canceller gets no sound beyond the
    // mixed part. Unlike the periodic flush, this one runs with the mutex held.
    drain_locked(Final::No, position_now(), 0);
    if (file_)
        if (auto ec = file_->flush(); ec)
            core::base::log_warn(kTarget, "meeting: could not reach the disk itself: {}", ec.message());
}

bool MeetingWriter::attach_second(Buffer buffer, SourceIndex index, std::uint64_t position) {
    std::lock_guard lk(mu_);
    if (finished_ || second_) return false;
    // Two bytes per sample, held audio included: this is the sample index at which the queue of
    // the first source begins.
    const std::uint64_t written = (plain_on_disk_ + held_.size()) / 2;
    second_ = std::move(buffer);
    second_samples_.clear();
    // Lines the new source up with that index. At 32,000 samples written, a position of 33,000
    // puts 1,000 zeros in front, and a position of 31,000 makes the next drains drop 1,000
    // samples.
    if (position > written) second_samples_.assign(static_cast<std::size_t>(position - written), 0.0f);
    second_drop_ = written > position ? written - position : 0;
    second_is_microphone_ = index == SourceIndex::Microphone;
    second_heard_ = false;
    // A microphone that joins later is judged from its joining on.
    if (second_is_microphone_) mix_heard_ = false;
    // In milliseconds of recording time, unlike position, which counts samples.
    second_since_ = position_now();
    canceller_.emplace();
    return true;
}

bool MeetingWriter::has_file() const {
    std::lock_guard lk(mu_);
    return file_.has_value();
}
bool MeetingWriter::has_second() const {
    std::lock_guard lk(mu_);
    return second_.has_value();
}
bool MeetingWriter::finished() const {
    std::lock_guard lk(mu_);
    return finished_;
}
// Plain PCM bytes in written records; audio still held in memory is not included.
std::uint64_t MeetingWriter::plain_on_disk() const {
    std::lock_guard lk(mu_);
    return plain_on_disk_;
}
// The length of the sealed file up to its last whole record, magic included, or 0 when the file
// could not be started.
std::uint64_t MeetingWriter::good_length() const {
    std::lock_guard lk(mu_);
    return good_length_;
}
std::size_t MeetingWriter::held_bytes() const {
    std::lock_guard lk(mu_);
    return held_.size();
}
bool MeetingWriter::holds_lock() const {
    std::lock_guard lk(mu_);
    return lock_ && lock_->held();
}

}  // namespace velto::speech::meeting
