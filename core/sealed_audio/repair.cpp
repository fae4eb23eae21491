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
    }

    for (;;) {
        auto w = walk(*file, o, len);
        if (!w) return std::unexpected(w.error());
        if (w->records > 0) {
            runs.push_back({o, w->end, index, w->records});
            total += w->plain_bytes;
        }
        index += w->records;
        const std::uint64_t n = w->end;
        std::uint64_t search = 0;
        if (w->end_mark) {
            search = n + 8;
            if (search >= len) break;
        } else {
            search = n + 1;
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
        if (*found) {
            skipped.push_back({n, (*found)->offset});
            o = (*found)->offset;
            index = (*found)->place;
            continue;
        }
        if (len - n > kLargestRecord) skipped.push_back({n, len});
        break;  // a torn end that nothing opens behind is dropped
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
