/*
 * Lists the folders and files of a recorder, and fetches one file and opens it with the stored
 * key. Both session entry points claim the step, check the person and the link, and only then talk
 * to the recorder. A listing asks for the folders and then for the files of each accepted folder,
 * through ask_list. A download runs in download_file, where one waker covers the answers, the
 * drop, the let-go signal and the data; attempts that end after the command while the link still
 * stands go through end_serve, which decides whether APP&SHUT may be sent.
 */
#include "core/recorder/listing.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "core/recorder/connect.h"
#include "core/recorder/file_opener.h"
#include "core/recorder/let_go.h"

namespace velto::core::recorder {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kListingTarget = "velto_core::recorder";
constexpr auto kListWait = 10s;
constexpr auto kSizeWait = 6s;
// Neither stall limit bounds the whole download: the time starts anew with each chunk, so a long
// file may take far more than 15 s.
constexpr auto kFirstByteStall = 6s;
constexpr auto kChunkStall = 15s;

// Entries the reading dropped (they came, but do not read as an entry), with why, each reason once
// in the order met.
struct DroppedEntries {
    std::size_t count = 0;
    // Holds views, not copies: the text of a reason must outlive this struct.
    std::vector<std::string_view> why;
    void add(std::string_view reason) {
        ++count;
        if (std::find(why.begin(), why.end(), reason) == why.end()) why.push_back(reason);
    }
};

// The step's warning when a count announced differs from what was taken, or when entries were
// refused or dropped: those came and were not lost, so only a count short of all that came hints
// at a lost frame.
std::optional<std::string> listing_count_warning(std::uint64_t announced, std::string_view what, std::size_t taken,
                                                 std::size_t refused, const DroppedEntries& dropped) {
    if (announced == taken && refused == 0 && dropped.count == 0) return std::nullopt;
    std::string out = fmt::format("   warning: {} {}, {} received", announced, what, taken);
    if (refused > 0) out += fmt::format(", {} refused", refused);
    if (dropped.count > 0) {
        out += fmt::format(", {} dropped (", dropped.count);
        for (std::size_t i = 0; i < dropped.why.size(); ++i) {
            if (i > 0) out += "; ";
            out += dropped.why[i];
        }
        out += ')';
    }
    // With 10 announced, 7 taken, 1 refused and 1 dropped, 9 came and the hint is added. With 2
    // dropped all 10 came, and the warning goes out without it.
    if (announced > taken + refused + dropped.count) out += " (a dropped frame?)";
    return out;
}

}  // namespace

std::expected<ListAnswer, LinkError> RecorderConnection::ask_list(RecorderLink& link, base::Clock& clock,
                                                                  std::string_view command, std::string_view item_word,
                                                                  std::string_view closing_word,
                                                                  std::chrono::milliseconds timeout) {
    // Both readers and their waker are set up before the command is sent, so items that come
    // during the write are kept.
    auto waker = std::make_shared<base::Waker>();
    // Every answer is kept until read: a long listing is never cut short by a reader that fell behind.
    auto answers = link.replies_all();
    auto dropped = link.state();
    answers.add_waker(waker);
    dropped.add_waker(waker);
    if (auto sent = link.send(command); !sent) return std::unexpected(sent.error());
    // One deadline for the whole answer, not for each item: the closing message must come within
    // it however many items precede it.
    const auto deadline = clock.steady_now() + timeout;
    ListAnswer out;
    for (;;) {
        const auto seen = waker->version();
        while (auto item = answers.try_next()) {
            if (auto* m = std::get_if<McuReply>(&*item)) {
                // Messages with any other word are passed over, since the broadcast carries all of
                // the recorder's answers, not just those to this command.
                if (m->word() == item_word) {
                    out.items.push_back(std::move(*m));
                } else if (m->word() == closing_word) {
                    out.closing = std::move(*m);
                    return out;
                }
            } else if (std::holds_alternative<Replies::Closed>(*item)) {
                return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
            } else {
                // Answers were missed: a listing with holes is no listing.
                return std::unexpected(LinkError::other("answers of the list were missed"));
            }
        }
        if (dropped.value()) return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
        // Time running out is returned as a success with `closing` empty and the items so far. A
        // caller must check `closing` before it takes the items for a full list.
        if (clock.steady_now() >= deadline) return out;
        waker->wait_until(clock, deadline, seen);
    }
}

std::optional<std::vector<FileEntry>> RecorderSession::list_files(const std::optional<std::string>& person,
                                                                  const StepReporter& reporter, ListingDetail detail) {
    auto step = try_step();
    if (!step) {
        report(reporter, "STOP: another step is still running");
        return std::nullopt;
    }
    // A reference into `step`, which therefore has to stay alive until the method returns.
    auto& held = step->connection();
    // Checked before the link state, so a caller who is not this connection's person gets this
    // answer even when the link is down.
    if (held && !same_person(person, held->person())) {
        report(reporter, "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
        return std::nullopt;
    }
    if (!held || !held->link_is_up()) {
        report(reporter, "STOP: not connected");
        return std::nullopt;
    }
    auto& c = *held;
    auto& link = *c.link();
    // The import lists every few seconds and logs its own line per pass: only what went wrong here.
    const bool every_step = detail == ListingDetail::PerFile;
    if (every_step) c.log_step("8. Listing folders and files");
    const auto dirs =
        RecorderConnection::ask_list(link, *clock_, wire::kListDirsCommand, "DIRS", "DIRS_SUM", kListWait);
    if (!dirs) {
        c.log_step(fmt::format("STOP: the list could not be asked ({})", platform::link_error_text(dirs.error())));
        return std::nullopt;
    }
    // Without the closing message the folders may be only a part, so they are given up rather than
    // shown as the full list.
    if (!dirs->closing) {
        c.log_step(fmt::format("STOP: no folder list in {} s", kListWait.count()));
        return std::nullopt;
    }
    std::vector<std::string> folders;
    std::size_t refused_folders = 0;
    DroppedEntries dropped_folders;
    for (const auto& item : dirs->items) {
        // The folder name is the second field, so an entry with fewer than two cannot be read at
        // all.
        if (item.fields.size() < 2) {
            dropped_folders.add("an entry without its fields");
            continue;
        }
        if (const auto fault = wire::name_fault(item.fields[1])) {
            dropped_folders.add(*fault);
            continue;
        }
        // Refused is counted apart from dropped: this name reads well but is not a plain entry
        // name, so it is also logged with its text. Only names that pass both checks are put into
        // a list command below.
        if (!wire::is_plain_entry_name(item.fields[1])) {
            core::base::log_warn(kListingTarget, "recorder {}: the listing holds a folder that is refused: {}",
                                 c.recorder_id(), item.fields[1]);
            ++refused_folders;
            continue;
        }
        folders.push_back(item.fields[1]);
    }
    // The warning does not stop the listing. When the closing message carries no number, there is
    // nothing to compare and no warning, even if entries were dropped.
    if (const auto announced = wire::reply_number(*dirs->closing, "DIRS_SUM"))
        if (auto warning = listing_count_warning(*announced, "folders announced", folders.size(), refused_folders,
                                                 dropped_folders))
            c.log_step(*warning);
    std::vector<FileEntry> result;
    for (const auto& folder : folders) {
        const auto command = wire::list_command(folder);
        // A folder for which no command can be built is passed over without a line in the log.
        if (!command) continue;
        const auto files = RecorderConnection::ask_list(link, *clock_, *command, "F", "LIST", kListWait);
        // A failure in one folder discards what earlier folders gave. So nullopt means the listing
        // failed, while an empty vector means it ran to its end and found nothing.
        if (!files) {
            c.log_step(fmt::format("STOP: the list could not be asked ({})", platform::link_error_text(files.error())));
            return std::nullopt;
        }
        if (!files->closing) {
            c.log_step(fmt::format("STOP: no file list for {} in {} s", folder, kListWait.count()));
            return std::nullopt;
        }
        std::size_t taken = 0;
        std::size_t refused = 0;
        DroppedEntries dropped;
        for (const auto& item : files->items) {
            auto entry = wire::parse_file_entry(item);
            if (!entry) {
                dropped.add(wire::file_entry_fault(item).value_or("an entry that does not read"));
                // A file of this folder the recorder cannot be asked for by its name still shows,
                // so that the person learns why it stays.
                if (auto unaskable = wire::parse_unaskable_entry(item); unaskable && unaskable->dir == folder)
                    result.push_back(std::move(*unaskable));
                continue;
            }
            {
                // An entry that could climb out of its folder, reach into another, or belongs to
                // another folder is refused, by name; the rest of the listing goes on.
                if (entry->dir != folder || !wire::is_plain_entry_name(entry->name)) {
                    core::base::log_warn(kListingTarget,
                                         "recorder {}: the listing of {} holds an entry that is refused: {}/{}",
                                         c.recorder_id(), folder, entry->dir, entry->name);
                    ++refused;
                    continue;
                }
                result.push_back(std::move(*entry));
                ++taken;
            }
        }
        if (const auto announced = wire::reply_number(*files->closing, "LIST"))
            if (auto warning = listing_count_warning(*announced, fmt::format("files announced in {}", folder), taken,
                                                     refused, dropped))
                c.log_step(*warning);
    }
    // Without per-file detail the listing ends here, having logged only stops and warnings.
    if (!every_step) return result;
    if (result.empty()) c.log_step("   no files on this velto");
    for (const auto& f : result)
        c.log_step(fmt::format("   {}/{}  {} s{}", f.dir, f.name, f.seconds,
                               f.askable ? "" : "  (no command can carry its name)"));
    return result;
}

// Ends a download that was asked for but will not be finished. `answers` must have been subscribed
// before the command went out and left unread since, because its queue is what tells whether a
// recording began meanwhile.
DownloadOutcome RecorderConnection::end_serve(std::string_view reason, Replies::Subscription& answers) {
    bool started = false;
    bool missed = false;
    // Takes only what is already queued and does not wait. It reads on after an STA or a gap,
    // until the queue is empty or the broadcast is closed.
    while (auto item = answers.try_next()) {
        if (auto* m = std::get_if<McuReply>(&*item)) {
            if (m->word() == "STA") started = true;
        } else if (std::holds_alternative<Replies::Lost>(*item)) {
            missed = true;
        } else {
            break;
        }
    }
    DownloadOutcome out = DownloadOutcome::failed();
    if (started) {
        log_step(fmt::format(
            "STOP: {}. The velto started a recording itself (Record pressed?): it ended the serve, no APP&SHUT sent.",
            reason));
        // The kind matters to the callers: they turn a Failed outcome into Empty or TooLarge, but
        // leave a recording outcome as it is.
        out = DownloadOutcome::recording();
    } else if (missed) {
        // An STA may be among the lost frames, so a gap is treated like a recording that did
        // start.
        log_step(fmt::format("STOP: {}. Frames were missed: the velto may have started a recording, no APP&SHUT sent.",
                             reason));
        out = DownloadOutcome::recording();
    } else {
        log_step(fmt::format("STOP: {}. Sending APP&SHUT so the velto lets the file go.", reason));
        (void)link_->send(wire::kShutCommand);
    }
    link_->close_file_data();
    return out;
}

DownloadOutcome RecorderConnection::download_file(const FileEntry& file, base::Watch<bool>::Receiver let_go,
                                                  ListingDetail detail) {
    auto& clock = *clock_;
    // The steps of a copy that went well; what stops or fails is always written.
    const auto routine = [&](const std::string& line) {
        if (detail == ListingDetail::PerFile) log_step(line);
    };
    const auto let_go_line = "STOP: the velto is being let go: no download command sent";
    // The first look at the signal, before anything is subscribed or sent. It is looked at again
    // after the stream is open and on every turn of both waits.
    if (let_go.value()) {
        log_step(let_go_line);
        return DownloadOutcome::failed();
    }
    const auto command = wire::download_command(file.dir, file.name);
    if (!command || !wire::is_command_safe_name(file.dir) || !wire::is_command_safe_name(file.name)) {
        log_step("STOP: this file name cannot go into a command");
        return DownloadOutcome::failed();
    }
    // Subscribed before the standby check, so that a recording which starts between that check and
    // the download command leaves its event in this queue.
    auto answers = link_->replies();
    if (!says_standby()) {
        log_step("STOP: the velto did not say it is in standby (it may be recording): no download command sent");
        return DownloadOutcome::recording();
    }
    routine(fmt::format("9. Fetching {}/{} over Bluetooth", file.dir, file.name));
    // Opened before the command is sent, because the link discards chunks that arrive while no
    // stream is open.
    auto opened = link_->open_file_data();
    if (!opened) {
        log_step(fmt::format("STOP: could not subscribe to the file data channel ({}): no download command sent",
                             platform::link_error_text(opened.error())));
        return DownloadOutcome::failed();
    }
    auto chunks = std::move(*opened);
    // Opening the stream can take a while, and the signal may have turned meanwhile. From here on
    // each early return must also close the stream.
    if (let_go.value()) {
        link_->close_file_data();
        log_step(let_go_line);
        return DownloadOutcome::failed();
    }
    while (auto item = answers.try_next()) {
        if (auto* m = std::get_if<McuReply>(&*item)) {
            if (wire::is_record_event(*m)) {
                link_->close_file_data();
                log_step("STOP: the velto is busy with a take: no download command sent");
                return DownloadOutcome::recording();
            }
        } else {
            // Lost messages or a closed broadcast may hide a record event, so the recorder is
            // taken to be recording.
            link_->close_file_data();
            log_step("STOP: the velto's record state is not known: no download command sent");
            return DownloadOutcome::recording();
        }
    }

    // The download command, its "U" answer awaited with the let-go signal first.
    auto waker = std::make_shared<base::Waker>();
    // A second subscription for the size answer alone. Reading it from `answers` would also
    // consume an STA that end_serve has to find later.
    auto sizes = link_->replies();
    auto dropped = link_->state();
    sizes.add_waker(waker);
    dropped.add_waker(waker);
    let_go.add_waker(waker);
    chunks->add_waker(waker);
    // A failed send does not go through end_serve: no APP&SHUT is tried, only the local stream is
    // closed and set_closing called.
    if (auto sent = link_->send(*command); !sent) {
        link_->close_file_data();
        log_step("STOP: " + session::link_failure_text(sent.error()));
        set_closing();
        return DownloadOutcome::failed();
    }
    std::optional<McuReply> size_answer;
    {
        const auto deadline = clock.steady_now() + kSizeWait;
        std::optional<LinkError> error;
        for (bool done = false; !done;) {
            const auto seen = waker->version();
            if (let_go.value()) return end_serve("the velto is being let go", answers);
            // Lost messages are passed over here. If the "U" answer was among them, the wait runs
            // to its deadline and ends as no answer.
            while (auto item = sizes.try_next()) {
                if (auto* m = std::get_if<McuReply>(&*item)) {
                    if (m->word() == "U") {
                        size_answer = std::move(*m);
                        done = true;
                        break;
                    }
                } else if (std::holds_alternative<Replies::Closed>(*item)) {
                    error = LinkError::of(LinkErrorKind::Dropped);
                    done = true;
                    break;
                }
            }
            // Tested before the drop, so a size answer that came just ahead of a drop still
            // counts; the drop is then met in the data loop.
            if (done) break;
            if (dropped.value()) {
                error = LinkError::of(LinkErrorKind::Dropped);
                break;
            }
            // Leaves both `error` and `size_answer` empty, which is how running out of time is
            // told from a drop below.
            if (clock.steady_now() >= deadline) break;
            waker->wait_until(clock, deadline, seen);
        }
        if (error) {
            link_->close_file_data();
            log_step("STOP: " + session::link_failure_text(*error));
            set_closing();
            return DownloadOutcome::failed();
        }
    }
    // The link still stands and the recorder may have begun to serve without its answer being
    // seen, so this end goes through end_serve.
    if (!size_answer) return end_serve(fmt::format("no MCU&U answer in {} s", kSizeWait.count()), answers);
    const auto size = wire::read_size_answer(*size_answer);
    if (size.kind == SizeAnswer::Kind::Refused) return end_serve("MCU&U&ERR: the velto refused the download", answers);
    if (size.kind != SizeAnswer::Kind::Size) return end_serve("unexpected answer to the download command", answers);
    const auto announced = size.size;
    if (announced == 0) {
        auto out = end_serve("the velto announced 0 bytes", answers);
        // Only a plain failure becomes Empty. If end_serve found that a recording began, that
        // outcome is kept.
        if (out.kind == DownloadOutcome::Kind::Failed) out.kind = DownloadOutcome::Kind::Empty;
        return out;
    }
    // A size over this limit ends as Failed whatever the next limit is; one over only the copy
    // limit ends as TooLarge.
    if (announced > kLargestCardSize)
        return end_serve(
            fmt::format("the velto announced {} bytes, more than its card can hold: not believed", announced), answers);
    if (announced > kLargestRecordingCopy) {
        auto out = end_serve(
            fmt::format("the velto announced {} bytes, more than a recording velto imports can hold", announced),
            answers);
        if (out.kind == DownloadOutcome::Kind::Failed) out.kind = DownloadOutcome::Kind::TooLarge;
        return out;
    }
    routine(fmt::format("   announced {} bytes", announced));

    std::string bytes;
    // The announced size is only the recorder's word, so the memory taken ahead is capped; beyond
    // the cap the string grows as chunks arrive.
    bytes.reserve(std::min(announced, kDownloadReserve));
    auto stall_at = clock.steady_now() + kFirstByteStall;
    for (;;) {
        const auto seen = waker->version();
        if (let_go.value())
            return end_serve(fmt::format("the velto is being let go after {} of {} bytes: they are thrown away",
                                         bytes.size(), announced),
                             answers);
        // One chunk per turn, so the let-go signal is looked at between chunks. Queued chunks are
        // used up before the drop is considered, so a file whose last bytes came just before a
        // drop is still complete.
        if (auto chunk = chunks->try_recv()) {
            bytes.append(*chunk);
            if (bytes.size() >= announced) {
                // Bytes past the announced size are cut off: with 1000 announced and 990 held, a
                // chunk of 20 makes 1010, and the last 10 go.
                bytes.resize(announced);
                break;
            }
            // An empty chunk restarts the time but keeps the shorter limit, as no byte has come
            // yet.
            stall_at = clock.steady_now() + (bytes.empty() ? kFirstByteStall : kChunkStall);
            continue;
        }
        if (chunks->closed() || dropped.value()) {
            link_->close_file_data();
            log_step(fmt::format("STOP: the link dropped after {} of {} bytes", bytes.size(), announced));
            set_closing();
            return DownloadOutcome::failed();
        }
        // Reached only with no chunk waiting and the link up, so the recorder can still be told to
        // let the file go.
        if (clock.steady_now() >= stall_at)
            return end_serve(fmt::format("no data (stall) after {} of {} bytes", bytes.size(), announced), answers);
        waker->wait_until(clock, stall_at, seen);
    }
    link_->close_file_data();
    routine(fmt::format("   received {} of {} bytes", bytes.size(), announced));
    routine(std::string("10. Opening it with the stored key"));
    DownloadOutcome out;
    // Set before the file is opened: a copy that does not open still comes back as Fetched, with
    // its sizes and hash, and with `opened` not set and no audio.
    out.kind = DownloadOutcome::Kind::Fetched;
    out.announced = announced;
    out.received = bytes.size();
    // The hash is over the sealed bytes as they were received, not over the audio inside.
    out.sha256 = base::sha256_hex(bytes);
    std::vector<std::string> keys{key_text_};
    auto result = file_opener::decrypt(bytes, keys);
    // Wipes this copy of the key before the result is looked at, so the failure return below is
    // covered too. `key_text_` itself stays.
    base::cleanse(keys.front());
    if (!result) {
        log_step(fmt::format("   NOT OPENED: {}", result.error().text()));
        return out;
    }
    out.opened = true;
    out.complete = result->complete;
    out.audio_bytes = result->audio.size();
    routine(fmt::format("   opened: {} audio bytes, complete: {}", out.audio_bytes, out.complete));
    // Logged at either level of detail. The audio of a cut recording is still handed over, so a
    // caller has to look at `complete`.
    if (!out.complete) log_step("   the recording is cut (no closing block): the velto's file is untouched");
    out.audio = std::move(result->audio);
    return out;
}

DownloadOutcome RecorderSession::download(const std::optional<std::string>& person, const FileEntry& file,
                                          const StepReporter& reporter, ListingDetail detail) {
    auto step = try_step();
    if (!step) {
        report(reporter, "STOP: another step is still running");
        return DownloadOutcome::failed();
    }
    auto& held = step->connection();
    // Unlike in list_files, a missing connection is caught here as well, which is why the message
    // depends on `held`.
    if (!held || !same_person(person, held->person())) {
        report(reporter, held ? "STOP: this link belongs to someone else, or nobody is signed in: nothing done"
                              : "STOP: not connected");
        return DownloadOutcome::failed();
    }
    if (!held->link_is_up()) {
        report(reporter, "STOP: not connected");
        return DownloadOutcome::failed();
    }
    auto out = held->download_file(file, velto_import::link_gone().receiver(), detail);
    // Looks at the link again after the attempt, whatever its outcome, and gives the connection up
    // if it is down. `out` is held by value, so it does not depend on the connection any more.
    if (!held->link_is_up()) give_up(held, true);
    return out;
}

}  // namespace velto::core::recorder
