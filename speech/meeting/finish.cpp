/*
 * Brings a stopped meeting's audio to one finished recording, or to two parts when disk and memory
 * cannot be joined. finish_on_disk drives it: it drains the writer, takes over the held audio
 * (what has not reached the disk) and the open file, then tries ever weaker endings. These are
 * closing the open file, reopening it to append the held audio, building a WAV in memory from
 * both, and last keeping the two apart. The helpers reach the writer's private state through
 * FinishAccess and take no lock, so finish_on_disk holds the writer's mutex across them. Metadata
 * is written once that mutex is free.
 */
#include "speech/meeting/finish.h"

#include <fmt/format.h>

#include <mutex>

#include "core/base/log.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/file.h"

namespace velto::speech::meeting {

namespace sa = core::sealed_audio;

// The writer's inside, for the finishing step only; every member is used with the writer's mutex held.
struct FinishAccess {
    MeetingWriter& w;
    std::mutex& mutex() { return w.mu_; }
    bool finished() const { return w.finished_; }
    void final_drain() { w.drain_locked(MeetingWriter::Final::Yes, 0, 0); }
    // Empties the writer's buffer, so a second call gives nothing. A trailing odd byte is dropped
    // because a sample is two bytes: 7 held bytes come out as 6.
    std::string take_held() {
        std::string held = std::exchange(w.held_, {});
        if (held.size() % 2) held.pop_back();
        return held;
    }
    // The exchange leaves the writer without a file; moving out of the optional alone would leave
    // it engaged with a moved-from file.
    std::optional<platform::File> take_file() { return std::exchange(w.file_, std::nullopt); }
    std::error_code write_at(platform::File& f, std::uint64_t at, std::string_view bytes) {
        return w.write_at_(f, at, bytes);
    }
    std::uint64_t plain_on_disk() const { return w.plain_on_disk_; }
    std::uint64_t records_on_disk() const { return w.records_on_disk_; }
    // Binds records to the tag and the partial file's path. read_back derives its key from the
    // same path, so records appended here and those already written open under one scheme.
    sa::RecordPlaces places() const { return sa::RecordPlaces::bound(w.tag_, sa::stream_key(w.partial_path_)); }
    std::uint64_t good_length() const { return w.good_length_; }
    const std::filesystem::path& partial() const { return w.partial_path_; }
    const platform::Sealer& sealer() const { return *w.sealer_; }
    const std::string& tag() const { return w.tag_; }
    void release_lock_file() { w.lock_.reset(); }
};

namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";
constexpr std::string_view kAudioTarget = "velto_core::sealed_audio";
// Must equal the length of what sa::wav_header returns: the in-memory image places its samples by
// it, and the tail's duration subtracts it.
constexpr std::size_t kWavHeader = 44;

std::string text_of(const std::error_code& ec) { return ec.message(); }

// Step 6: end mark, flush, close and rename of the file the writer still has open.
std::error_code close_and_rename(FinishAccess& a, platform::File file, const std::filesystem::path& final_path) {
    // The mark goes straight behind the last good record, at good_length.
    std::error_code ec = a.write_at(file, a.good_length(), sa::kEndMark);
    if (!ec) ec = file.flush();
    // The close runs even after a failed mark or flush, because second_try opens the same partial
    // file again. The first error is the one reported, and any error prevents the rename, so the
    // audio stays under the partial name.
    const auto closed = file.close();
    if (!ec) ec = closed;
    if (!ec) ec = platform::replace_by_rename(a.partial(), final_path);
    return ec;
}

// Opens the partial file for writing, made when missing and never emptied.
std::expected<sa::File, sa::AudioError> open_partial(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return sa::File::open(path, sa::File::Mode::ReadWrite);
    return sa::File::open(path, sa::File::Mode::CreateTruncate);
}

// Step 7: the held audio appended behind the good records, the file finished and renamed.
std::expected<void, std::string> second_try(FinishAccess& a, std::string_view held,
                                            const std::filesystem::path& final_path) {
    std::error_code ec;
    ec = platform::create_folders(a.partial().parent_path());
    if (ec) return std::unexpected(text_of(ec));
    auto file = open_partial(a.partial());
    if (!file) return std::unexpected(file.error().text);
    // A file too short to hold the whole magic has no usable start, so it is begun again from
    // length 0 with record numbers from 0.
    const std::uint64_t good = a.good_length() < sa::kMagic.size() ? 0 : a.good_length();
    // Cuts off whatever lies behind the good records, including an end mark that close_and_rename
    // may have written before it failed; new records must follow the last good one directly.
    if (auto r = file->truncate(good); !r) return std::unexpected(r.error().text);
    if (good == 0)
        if (auto r = file->write_at(0, sa::kMagic); !r) return std::unexpected(r.error().text);
    // The held audio's records follow the good ones in their places.
    sa::SealedAudioWriter writer(std::move(*file), a.sealer(), a.places(), good == 0 ? 0 : a.records_on_disk());
    if (auto r = writer.write(held); !r) return std::unexpected(r.error().text);
    auto done = std::move(writer).finish();
    if (!done) return std::unexpected(done.error().text);
    // Synced and closed before the rename, so the final name is given only to a file whose writing
    // succeeded in full.
    if (auto r = done->sync(); !r) return std::unexpected(r.error().text);
    done->close();
    if (auto e = platform::replace_by_rename(a.partial(), final_path)) return std::unexpected(text_of(e));
    return {};
}

// Step 8: the disk part read back into `image` (its disk area, after the header); an error text
// when it is not all there.
std::optional<std::string> read_back(FinishAccess& a, std::string& image, std::uint64_t disk_bytes) {
    // The partial name is still the right one here: this step is reached only when neither earlier
    // attempt completed its rename.
    auto file = sa::File::open(a.partial(), sa::File::Mode::Read);
    if (!file) return file.error().text;
    auto scan = sa::scan(*file);
    if (!scan) return scan.error().text;
    if (!scan->has_magic) return std::string("not sealed audio");
    auto places = sa::places_of(*file, *scan, a.sealer(), a.tag(), sa::stream_key(a.partial()));
    if (!places) return places.error().text;
    std::uint64_t offset = sa::kMagic.size();
    std::uint64_t at = 0;       // where the next opened record goes in the disk area
    std::uint64_t silence = 0;  // failed records' bytes, placed once a later record opens
    std::uint64_t failed = 0;
    std::optional<std::string> first_error;
    bool any_opened = false;
    for (std::uint64_t i = 0; i < scan->records; ++i) {
        auto head = file->read_at(offset, 8);
        if (!head) return head.error().text;
        const auto h = sa::read_header(*head);
        auto sealed = file->read_at(offset + 8, h.sealed);
        if (!sealed) return sealed.error().text;
        // Advanced before the record is opened, so one that fails is stepped over and the next
        // header is still found. A record takes 8 header bytes plus its sealed length.
        offset += 8 + h.sealed;
        auto plain = sa::open_record(a.sealer(), places->label_of(i), *sealed, h.plain);
        if (!plain) {
            core::base::log_warn(
                kAudioTarget, "sealed audio: record {} of {} does not open ({}); {} bytes of silence stand in for it",
                i + 1, scan->records, plain.error(), h.plain);
            if (!first_error) first_error = plain.error();
            ++failed;
            // Keeps later audio at its proper time. With three records of 100 bytes and the second
            // failing, the third is copied to 200, not 100.
            silence += h.plain;
            continue;
        }
        any_opened = true;
        at += silence;
        silence = 0;
        // The file may hold more than disk_bytes, since a failed second_try can have appended some
        // of the held audio. The caller has already put that audio behind the disk area, so the
        // surplus is not copied: with 1000 disk bytes, a record starting at 1000 has room 0.
        const std::uint64_t room = at < disk_bytes ? disk_bytes - at : 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, plain->size()));
        std::copy_n(plain->data(), n, image.data() + kWavHeader + at);
        at += plain->size();
    }
    // With no record opened, each one has failed, so first_error is set. A file with no records
    // passes this line and is refused below as ending early, given that disk_bytes is above 0.
    if (scan->records > 0 && !any_opened) return first_error;
    // A single failed record refuses the whole image, and the caller then leaves the disk part as
    // a file of its own.
    if (failed > 0) return fmt::format("{} of its records do not open", failed);
    if (at < disk_bytes) return std::string("it ends early");
    return std::nullopt;
}

// Step 8, when the two cannot be one image: the disk part closed as it is and named, the held
// audio set aside as the tail part.
OnDisk keep_apart(FinishAccess& a, std::string_view id, std::string held, const std::filesystem::path& final_path,
                  std::optional<WavAudio>& tail) {
    auto file = open_partial(a.partial());
    std::string error;
    if (!file) {
        error = file.error().text;
    } else if (auto r = file->truncate(a.good_length()); !r) {
        error = r.error().text;
    } else if (auto w = file->write_at(a.good_length(), sa::kEndMark); !w) {
        error = w.error().text;
    } else if (auto s = file->sync(); !s) {
        error = s.error().text;
    }
    // Reached on success and failure alike, since Windows can refuse to rename a file that is
    // still open.
    if (file) file->close();
    if (!error.empty())
        core::base::log_warn(
            kTarget, "meeting: what reached the disk could not be closed; the next start sees to it: {}", error);
    // Tried even when closing the file properly failed; both failures are logged and neither stops
    // the held audio from being kept.
    if (auto ec = platform::replace_by_rename(a.partial(), final_path))
        core::base::log_error(kTarget, "meeting {}: left as a partial file for the next start: {}", id, text_of(ec));
    return keep_unsaved_tail(a.w, id, final_path, std::move(held), tail);
}

std::string titled(const std::string& title, int n) { return fmt::format("{} ({}/2)", title, n); }

}  // namespace

WavAudio wrap_wav(std::string pcm) {
    std::string image = sa::wav_header(pcm.size());
    image += pcm;
    return std::make_shared<const std::string>(std::move(image));
}

std::filesystem::path recording_folder(const std::filesystem::path& base, const core::meeting::PendingMeeting& record) {
    return record.owner_sub ? base / core::meeting::owner_folder_name(*record.owner_sub) : base;
}

// Expects the writer's mutex to be held already and does not lock it. The byte count returned
// covers the disk part alone; `tail` stays untouched when nothing was held.
OnDisk keep_unsaved_tail(MeetingWriter& locked, std::string_view id, const std::filesystem::path& final_path,
                         std::string held, std::optional<WavAudio>& tail) {
    FinishAccess a{locked};
    if (!held.empty()) {
        core::base::log_error(kTarget,
                              "meeting {}: its last {} s are not on disk; they go on in memory as a part of their own",
                              id, held.size() / kBytesPerSecond);
        tail = wrap_wav(std::move(held));
    }
    return {final_path, a.plain_on_disk()};
}

std::optional<FinishedRecording> finish_on_disk(StoppingMeeting meeting, const std::filesystem::path& base,
                                                const KeepStopped& keep_stopped) {
    // 1-2.
    if (meeting.microphone) meeting.microphone->stop();
    if (meeting.system_sound) meeting.system_sound->stop();
    const auto folder = recording_folder(base, meeting.record);
    const auto& id = meeting.id;
    const auto final_path = folder / (id + std::string(kFinishedSuffix));

    FinishAccess a{*meeting.writer};
    std::optional<FinishedRecording> result;
    std::optional<WavAudio> tail;
    {
        std::unique_lock lk(a.mutex());
        // 3.
        if (a.finished()) {
            a.release_lock_file();
            return std::nullopt;
        }
        // 4-5.
        a.final_drain();
        std::string held = a.take_held();
        auto file = a.take_file();
        std::optional<OnDisk> on_disk;
        // 6.
        if (file) {
            if (auto ec = close_and_rename(a, std::move(*file), final_path); ec)
                core::base::log_error(kTarget, "meeting {}: could not finish the file: {}", id, text_of(ec));
            else
                on_disk = keep_unsaved_tail(a.w, id, final_path, std::move(held), tail);
        }
        // 7.
        if (!on_disk) {
            // Passes `held` as a view, because a failed attempt still needs the audio in step 8;
            // it is cleared only once it is on disk.
            if (auto tried = second_try(a, held, final_path); tried) {
                on_disk = OnDisk{final_path, a.plain_on_disk() + held.size()};
                held.clear();
            } else {
                core::base::log_error(kTarget, "meeting {}: the rest did not reach the disk: {}", id, tried.error());
            }
        }
        // 8.
        if (on_disk) {
            result = FinishedRecording{meeting.record, on_disk->path, on_disk->plain_bytes};
        } else if (a.plain_on_disk() == 0) {
            // Taken before the move on the next line, which empties `held`.
            const auto n = held.size();
            result = FinishedRecording{meeting.record, wrap_wav(std::move(held)), n};
        } else {
            const std::uint64_t disk = a.plain_on_disk();
            // Layout is header, disk area, held audio. The first two start as zeros: read_back
            // fills the disk area, and the header is written last, only if that succeeded.
            std::string image(kWavHeader + disk, '\0');
            image += held;
            if (auto problem = read_back(a, image, disk); !problem) {
                const auto header = sa::wav_header(image.size() - kWavHeader);
                std::copy(header.begin(), header.end(), image.begin());
                const auto n = image.size() - kWavHeader;
                result = FinishedRecording{meeting.record, std::make_shared<const std::string>(std::move(image)), n};
            } else {
                // Gives the image's memory back before keep_apart builds another buffer for the
                // held audio, which is still intact because it was only copied into the image.
                image.clear();
                image.shrink_to_fit();
                core::base::log_error(
                    kTarget, "meeting {}: what reached the disk does not open again now ({}); the two are kept apart",
                    id, *problem);
                auto apart = keep_apart(a, id, std::move(held), final_path, tail);
                result = FinishedRecording{meeting.record, apart.path, apart.plain_bytes};
            }
        }
        // 9.
        a.release_lock_file();
    }
    // `result` is set on each path that gets here; the one exception returned early. The duration
    // covers this part alone, not the tail.
    result->record.duration_ms = duration_ms_of(result->plain_bytes);
    if (tail) {
        auto rest = result->record;
        rest.client_recording_id = id + std::string(kRestSuffix);
        // Both titles start from the meeting's own, so "Standup" becomes "Standup (1/2)" and
        // "Standup (2/2)", with no suffix added to a suffixed title.
        rest.title = titled(meeting.record.title, 2);
        // The comparison keeps the unsigned subtraction from wrapping around for an image no
        // longer than its header.
        rest.duration_ms = duration_ms_of((*tail)->size() > kWavHeader ? (*tail)->size() - kWavHeader : 0);
        result->record.title = titled(meeting.record.title, 1);
        // Called after the writer's mutex is released, so the callback does not run under it.
        if (keep_stopped) keep_stopped(folder, rest, *tail);
    }
    // 10.
    if (auto written = core::meeting::write_record(result->record, folder); !written)
        core::base::log_error(kTarget, "meeting {}: could not write its metadata: {}", id, written.error().message());
    return result;
}

}  // namespace velto::speech::meeting
