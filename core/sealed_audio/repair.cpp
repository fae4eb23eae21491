#include "core/sealed_audio/repair.h"

#include <algorithm>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::core::sealed_audio {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kLargestRecord = 8 + kMaxSealed;  // 131,080
constexpr std::size_t kCopyPiece = 8 * 1024;
constexpr std::size_t kZeroCheckPiece = 64 * 1024;
constexpr std::string_view kNotWorking = ", and sealing does not work right now; left as it is";

AudioError error(AudioError::Kind kind, std::string text) { return {kind, std::move(text), {}}; }

struct Range {
    std::uint64_t start = 0, end = 0;
};

// A run of whole records kept by a repair: where it stands and the place of its first record in the
// damaged file.
struct Run {
    std::uint64_t start = 0, end = 0;
    std::uint64_t first_index = 0;
    std::uint64_t records = 0;
};

// Appends the records of a run to `target` moved to their places from `to`: each opened where it
// stood and sealed again where it goes. A damaged record of the run (one that does not open while
// sealing works, which readers take as silence) goes as that silence.
std::expected<void, AudioError> move_run(const File& source, const Run& run, std::uint64_t to,
                                         const RecordFinder& places, const platform::Sealer& sealer, File& target) {
    std::uint64_t pos = run.start;
    for (std::uint64_t i = 0; i < run.records; ++i) {
        auto head = source.read_at(pos, 8);
        if (!head) return std::unexpected(head.error());
        const Header h = read_header(*head);
        auto sealed = source.read_at(pos + 8, h.sealed);
        if (!sealed) return std::unexpected(sealed.error());
        pos += 8 + h.sealed;
        auto plain = open_record(sealer, places.label_of(run.first_index + i), *sealed, h.plain);
        if (!plain) plain = std::string(h.plain, '\0');
        auto record = seal_records(sealer, places.label_of(to + i), *plain);
        if (!record) return std::unexpected(error(AudioError::Kind::Other, record.error()));
        if (auto r = target.append(*record); !r) return r;
    }
    return {};
}

// The run of records from `from` that open in their places, the first at `index`: a walk that
// also stops at a record of a bound file whose header is whole but which does not open where it
// stands (its length may be damaged and cover the records behind it, or it may be repeated, moved
// or damaged itself), so that the search for what follows starts at that record, as a read goes on
// there. Only the plain bytes of records that open are counted.
struct OpenRun {
    Walk walk;
    bool stopped_at_record = false;    // at a whole record that does not open
    std::uint64_t stopped_length = 0;  // that record's length, its header's with it
};
std::expected<OpenRun, AudioError> open_run(const File& file, std::uint64_t from, std::uint64_t length,
                                            std::uint64_t index, RecordFinder& places) {
    OpenRun run;
    std::uint64_t next = index;
    auto w = walk(file, from, length, [&](std::uint64_t pos, const Header& h) -> std::expected<RecordTake, AudioError> {
        auto opens = places.opens_at(file, pos, length, next);
        if (!opens) return std::unexpected(opens.error());
        ++next;
        if (*opens) return RecordTake::Count;
        // Records under the plain label are not bound to their places: one that does not open is
        // damaged where it stands and stays there, as a read takes it, adding nothing.
        if (!places.bound()) return RecordTake::Uncounted;
        run.stopped_at_record = true;
        run.stopped_length = 8 + std::uint64_t{h.sealed};
        return RecordTake::Stop;
    });
    if (!w) return std::unexpected(w.error());
    run.walk = *w;
    return run;
}

// Adds a run, joined to the last one when it follows it directly, in the file and in its places.
void add_run(std::vector<Run>& runs, const Run& run) {
    if (!runs.empty() && runs.back().end == run.start &&
        runs.back().first_index + runs.back().records == run.first_index) {
        runs.back().end = run.end;
        runs.back().records += run.records;
        return;
    }
    runs.push_back(run);
}

std::expected<bool, AudioError> has_non_zero(const File& file, const Range& r) {
    for (std::uint64_t at = r.start; at < r.end; at += kZeroCheckPiece) {
        auto bytes = file.read_at(at, static_cast<std::size_t>(std::min<std::uint64_t>(kZeroCheckPiece, r.end - at)));
        if (!bytes) return std::unexpected(bytes.error());
        if (std::any_of(bytes->begin(), bytes->end(), [](char c) { return c != 0; })) return true;
    }
    return false;
}

std::expected<void, AudioError> rename_over(const fs::path& from, const fs::path& to) {
    if (auto ec = store::real_file_ops().rename(from, to)) return std::unexpected(io_error(ec, "rename"));
    return {};
}

}  // namespace

std::optional<AudioError> damaged_start_error(const platform::Sealer& sealer, std::string_view label) {
    if (sealing_works(sealer, label)) return std::nullopt;
    return error(AudioError::Kind::Other, std::string("its start is damaged") + std::string(kNotWorking));
}

std::expected<void, AudioError> copy_range(const File& source, std::uint64_t start, std::uint64_t end, File& target) {
    for (std::uint64_t at = start; at < end;) {
        auto piece = source.read_some_at(at, static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, end - at)));
        if (!piece) return std::unexpected(piece.error());
        if (piece->empty())
            return std::unexpected(error(AudioError::Kind::UnexpectedEof, "the file ended while it was copied"));
        if (auto r = target.append(*piece); !r) return r;
        at += piece->size();
    }
    return {};
}

fs::path tail_pending_path(const fs::path& file) { return fs::path(file.string() + ".tail-pending"); }
fs::path repairing_path(const fs::path& file) { return fs::path(file.string() + ".repairing"); }

std::expected<void, AudioError> apply_tail_pending(const fs::path& file, const fs::path& tail) {
    const fs::path pending = tail_pending_path(file);
    auto& ops = store::real_file_ops();
    if (!ops.status(pending, store::FollowLinks::No)) return {};
    if (!store::exists(ops, tail)) return rename_over(pending, tail);
    auto source = File::open(pending, File::Mode::Read);
    if (!source) return std::unexpected(source.error());
    auto target = File::open(tail, File::Mode::Append);
    if (!target) return std::unexpected(target.error());
    auto length = source->size();
    if (!length) return std::unexpected(length.error());
    if (auto r = copy_range(*source, 0, *length, *target); !r) return r;
    if (auto r = target->sync(); !r) return r;
    target->close();
    source->close();
    if (auto ec = ops.remove(pending); ec && !store::is_not_found(ec)) return std::unexpected(io_error(ec, "remove"));
    return {};
}

std::expected<std::uint64_t, AudioError> repair(const fs::path& path, const fs::path& tail,
                                                const platform::Sealer& sealer, std::string_view label) {
    auto file = File::open(path, File::Mode::ReadWrite);
    if (!file) return std::unexpected(file.error());
    auto s = scan(*file);
    if (!s) return std::unexpected(s.error());
    const std::uint64_t len = s->file_length;
    if (len < 8) return std::unexpected(error(AudioError::Kind::InvalidData, "sealed audio shorter than its start"));
    if (s->closed_cleanly()) {
        file->close();
        if (auto r = apply_tail_pending(path, tail); !r) return std::unexpected(r.error());
        return s->plain_bytes;
    }

    RecordFinder places(sealer, label, stream_key(path));
    std::vector<Run> runs;
    std::vector<Range> skipped;
    std::uint64_t total = 0;
    std::uint64_t o = 8;
    std::uint64_t index = 0;  // the place of the record at `o` in the damaged file
    if (!s->has_magic) {
        auto start = file->read_at(0, 8);
        if (!start) return std::unexpected(start.error());
        if (std::any_of(start->begin(), start->end(), [](char c) { return c != 0; }))
            return std::unexpected(error(AudioError::Kind::Unsupported, "it does not start as sealed audio"));
        if (auto damaged = damaged_start_error(sealer, label)) return std::unexpected(*damaged);
        auto at_eight = places.opens_at(*file, 8, len, 0);
        if (!at_eight) return std::unexpected(at_eight.error());
        if (!*at_eight) {
            auto found = places.find_next(*file, 8, 9, len, 0);
            if (!found) return std::unexpected(found.error());
            if (!*found)
                return std::unexpected(
                    error(AudioError::Kind::Unsupported, "no record of it opens behind its damaged start"));
            skipped.push_back({8, (*found)->offset});
            o = (*found)->offset;
            index = (*found)->place;
        }
    } else {
        // The form of the file, from the first of its whole records that opens.
        std::uint64_t pos = 8;
        for (std::uint64_t i = 0; i < s->records && !places.known(); ++i) {
            auto opens = places.opens_at(*file, pos, len, i);
            if (!opens) return std::unexpected(opens.error());
            auto head = file->read_at(pos, 8);
            if (!head) return std::unexpected(head.error());
            pos += 8 + read_header(*head).sealed;
        }
        // None of them opens: the first record that opens behind them tells it.
        if (!places.known() && sealing_works(sealer, label))
            if (auto found = places.find_next(*file, 8, 8, len, 0); !found) return std::unexpected(found.error());
    }

    // While sealing works and the file's form is known, only records that open are kept and
    // counted, each in its place, as a read takes them; otherwise the headers alone are walked, and
    // nothing is taken for damaged that may be good.
    const bool verify = places.known() && sealing_works(sealer, label);
    for (;;) {
        std::expected<OpenRun, AudioError> run = OpenRun{};
        if (verify) {
            run = open_run(*file, o, len, index, places);
        } else if (auto plain_walk = walk(*file, o, len)) {
            run->walk = *plain_walk;
        } else {
            run = std::unexpected(plain_walk.error());
        }
        if (!run) return std::unexpected(run.error());
        const Walk* w = &run->walk;
        if (w->records > 0) {
            add_run(runs, {o, w->end, index, w->records});
            total += w->plain_bytes;
        }
        index += w->records;
        const std::uint64_t n = w->end;
        std::uint64_t search = 0;
        if (w->end_mark) {
            search = n + 8;
            if (search >= len) break;
        } else {
            // A whole record that does not open where it stands may open in a later place (the
            // records before it lost): the search starts at it.
            search = run->stopped_at_record ? n : n + 1;
            if (n >= len) break;
        }
        const bool works = sealing_works(sealer, label);
        if (len - n > kLargestRecord) {
            if (!works)
                return std::unexpected(error(AudioError::Kind::Other,
                                             std::string("records may follow damage") + std::string(kNotWorking)));
        } else if (!works) {
            // Nothing can tell a cut-off last record from good records behind damage now: the rest
            // is kept with the damaged bytes rather than dropped.
            skipped.push_back({n, len});
            break;
        }
        auto found = places.find_next(*file, n, search, len, index);
        if (!found) return std::unexpected(found.error());
        // Found where the run stopped, in no later place: the search goes on behind it.
        if (*found && (*found)->offset == n && (*found)->place <= index) {
            found = places.find_next(*file, n, n + 1, len, index);
            if (!found) return std::unexpected(found.error());
        }
        // A whole record that does not open, and behind which the next record opens in the next
        // place, is damaged where it stands: it stays in its place, as a read takes it (silence as
        // long as it is), but adds nothing to what is kept. One behind which nothing opens holds
        // nothing a record behind it needs a place for (a repeat of the last record, a look-alike
        // of a record's shape, a damaged last record): it goes with the torn end.
        const std::uint64_t behind = n + run->stopped_length;
        if (run->stopped_at_record && *found && (*found)->offset == behind &&
            (!places.bound() || (*found)->place == index + 1)) {
            add_run(runs, {n, behind, index, 1});
            ++index;
            o = behind;
            continue;
        }
        if (*found) {
            if ((*found)->offset > n) skipped.push_back({n, (*found)->offset});
            o = (*found)->offset;
            index = (*found)->place;
            continue;
        }
        // A torn end that nothing opens behind is dropped.
        if (len - n > kLargestRecord) skipped.push_back({n, len});
        break;
    }

    std::vector<Range> kept;
    for (const auto& r : skipped) {
        auto non_zero = has_non_zero(*file, r);
        if (!non_zero) return std::unexpected(non_zero.error());
        if (*non_zero) kept.push_back(r);
    }

    if (!kept.empty()) {
        // Opened for appending, never truncated: a pending tail left by a cut-off repair keeps its bytes.
        auto pending = File::open(tail_pending_path(path), File::Mode::Append);
        if (!pending) return std::unexpected(pending.error());
        for (const auto& r : kept)
            if (auto c = copy_range(*file, r.start, r.end, *pending); !c) return std::unexpected(c.error());
        if (auto r = pending->sync(); !r) return std::unexpected(r.error());
    } else if (runs.size() <= 1 && (runs.empty() || runs.front().start == 8)) {
        if (!s->has_magic)
            if (auto r = file->write_at(0, kMagic); !r) return std::unexpected(r.error());
        const std::uint64_t end = runs.empty() ? 8 : runs.front().end;
        if (auto r = file->truncate(end); !r) return std::unexpected(r.error());
        if (auto r = file->write_at(end, kEndMark); !r) return std::unexpected(r.error());
        if (auto r = file->sync(); !r) return std::unexpected(r.error());
        return total;
    }

    // Rebuild: the good runs, byte for byte, into a new file that then replaces the damaged one.
    const fs::path rebuilt = repairing_path(path);
    {
        auto out = File::open(rebuilt, File::Mode::CreateTruncate);
        if (!out) return std::unexpected(out.error());
        if (auto r = out->write_at(0, kMagic); !r) return std::unexpected(r.error());
        // Records behind a lost stretch move up to their new places; the others are copied as they are.
        std::uint64_t to = 0;
        for (const auto& run : runs) {
            if (places.bound() && run.first_index != to) {
                if (auto m = move_run(*file, run, to, places, sealer, *out); !m) return std::unexpected(m.error());
            } else if (auto c = copy_range(*file, run.start, run.end, *out); !c) {
                return std::unexpected(c.error());
            }
            to += run.records;
        }
        if (auto r = out->append(kEndMark); !r) return std::unexpected(r.error());
        if (auto r = out->sync(); !r) return std::unexpected(r.error());
    }
    file->close();
    if (auto r = rename_over(rebuilt, path); !r) return std::unexpected(r.error());
    if (auto r = apply_tail_pending(path, tail); !r) return std::unexpected(r.error());
    return total;
}

bool records_open(const fs::path& path, const platform::Sealer& sealer, std::string_view label, BothEnds both) {
    auto file = File::open(path, File::Mode::Read);
    if (!file) return false;
    auto s = scan(*file);
    if (!s || !s->has_magic || !s->last_record) return false;
    auto places = places_of(*file, *s, sealer, label, stream_key(path));
    if (!places) return false;
    auto opens = [&](std::uint64_t at, std::uint64_t index) {
        auto r = record_opens_at(*file, at, s->file_length, sealer, places->label_of(index));
        return r && *r;
    };
    const bool first = opens(8, 0);
    if (both == BothEnds::Yes) {
        if (!first) return false;
        return *s->last_record == 8 || opens(*s->last_record, s->records - 1);
    }
    return first || opens(*s->last_record, s->records - 1);
}

}  // namespace velto::core::sealed_audio
