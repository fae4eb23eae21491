/*
 * Files small facts about recorder keys in two places: as mark items put into the key store
 * through a handle, and as lines appended to a notes file. Note steps first build a key text from
 * checked parts, then combine a memory of this run with a fresh read of the file before they
 * append. Questions ask that memory and the file, so an answer survives a failed write for as long
 * as the process runs. One lock guards the run's notes, another the refusal states, and a third
 * only the moved-aside flag. The function at the end hands out one shared object per path, which
 * is what makes those locks and that memory common to all its callers.
 */
#include "core/recorder_keys/key_marks.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/superseded.h"

namespace velto::core::recorder_keys {
namespace {

constexpr std::string_view kTarget = "velto_core::recorder_keys";

// Every outcome but NotWritten counts, so a caller learns that the mark stands, not whether this
// call created it.
bool in_place(KeyStoreHandle::MarkWrite w) { return w != KeyStoreHandle::MarkWrite::NotWritten; }

// With no name, which is how a part of the wrong form arrives here, the && stops before the store
// is touched.
bool put_named(const KeyStoreHandle& handle, const std::optional<std::string>& name) {
    return name && in_place(handle.put_mark_if_absent(*name));
}

// person|ID|third, when every part has its form; none otherwise (so no note can carry a "|" or a
// line end of its own).
std::optional<std::string> key_text(std::string_view person, std::string_view recorder_id, std::string_view third,
                                    bool third_is_mark) {
    if (!is_person_tag(person) || !is_recorder_id(recorder_id)) return std::nullopt;
    // The flag picks the form the third part is checked against: a mark for take-over and own
    // notes, a fingerprint for err, sent and newer notes.
    if (third_is_mark ? !is_mark(third) : !is_fingerprint(third)) return std::nullopt;
    return std::string(person) + "|" + std::string(recorder_id) + "|" + std::string(third);
}

// Compares whole lines, so "own|...|100" is not found by its text without the time.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 1 to 12 decimal digits.
std::optional<std::int64_t> note_time(std::string_view text) {
    // The limit of 12 digits keeps the value below 10^12, well inside int64_t, so the loop needs
    // no overflow check: "1700" runs through 1, 17, 170 and 1700. Signs and blanks are refused
    // too.
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

namespace key_marks {

bool mark_accepted(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                   std::string_view mark) {
    return put_named(handle, item_name::accepted(person, recorder_id, mark));
}

bool mark_cleared(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                  std::string_view other_person) {
    if (other_person == person) return false;
    return put_named(handle, item_name::cleared(person, recorder_id, other_person));
}

bool mark_takeover(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                   std::string_view other_person) {
    if (other_person == person) return false;
    return put_named(handle, item_name::takeover(person, recorder_id, other_person));
}

std::optional<std::set<std::string>> accepted_marks(KeyStore& store, std::string_view person,
                                                    std::string_view recorder_id) {
    if (!is_recorder_id(recorder_id)) return std::nullopt;
    auto names = store.list();
    // None means the store could not be listed; an empty set means no accepted mark. Callers must
    // keep the two apart, since held_key_with takes none as items that do not add up.
    if (!names) return std::nullopt;
    return accepted_marks_in(*names, person, recorder_id);
}

std::optional<std::set<std::string>> accepted_marks_in(const std::vector<std::string>& names, std::string_view person,
                                                       std::string_view recorder_id) {
    if (!is_recorder_id(recorder_id)) return std::nullopt;
    std::set<std::string> marks;
    for (const auto& name : names) {
        auto item = item_name::parse(name);
        // Names that do not parse, or that belong to another kind, person or recorder, are passed
        // over and do not fail the call.
        if (item && item->kind == item_name::Kind::Accepted && item->person == person &&
            item->recorder_id == recorder_id)
            marks.insert(item->other);
    }
    return marks;
}

std::vector<std::string> others_not_covered(const std::set<std::string>& all, const std::set<std::string>& a,
                                            const std::set<std::string>& b, const std::set<std::string>& c) {
    std::vector<std::string> out;
    // The set is walked in ascending order, so the result is sorted and free of duplicates: all
    // {A, B, C} with a {A}, b {} and c {C} gives B.
    for (const auto& m : all)
        if (!a.contains(m) && !b.contains(m) && !c.contains(m)) out.push_back(m);
    return out;
}

std::vector<std::string> others_covered_not_excluded(const std::set<std::string>& all,
                                                     const std::set<std::string>& covered,
                                                     const std::set<std::string>& excluded) {
    std::vector<std::string> out;
    // all {A, B, C} with covered {A, B} and excluded {B} gives A. A covered member that is not in
    // `all` never appears.
    for (const auto& m : all)
        if (covered.contains(m) && !excluded.contains(m)) out.push_back(m);
    return out;
}

}  // namespace key_marks

// The file operations are held by pointer and not owned, so they must outlive this object. An
// empty clock is replaced by the system clock, so clock_ can be called without a check.
KeyNotes::KeyNotes(std::filesystem::path file, store::FileOps& ops, Clock clock)
    : path_(std::move(file)),
      ops_(&ops),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }) {}

KeyNotes::ReadResult KeyNotes::read(Lines& out) const {
    auto text = ops_->read(path_);
    // Missing is kept apart from Failed because callers that write go on from a missing file as
    // from an empty one, but must not append blindly to one they could not read.
    if (!text) return text.error().kind == base::ReadFailure::Missing ? ReadResult::Missing : ReadResult::Failed;
    if (!base::is_valid_utf8(*text)) return ReadResult::Failed;
    out.text = std::move(*text);
    out.lines.clear();
    // The view points into out.text, so the text has to be moved there before the loop and stay
    // unchanged during it. The lines themselves are copies.
    std::string_view rest = out.text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        // Without a line feed the count is npos and the rest of the text is the line. "a\r\nb"
        // gives "a" and "b"; "a\n" gives only "a", with no empty line after it.
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.lines.emplace_back(line);
    }
    return ReadResult::Ok;
}

std::optional<KeyNotes::Lines> KeyNotes::read_or_move_aside() {
    Lines lines;
    const auto r = read(lines);
    if (r == ReadResult::Ok) return lines;
    if (r == ReadResult::Missing) return Lines{};
    base::log_warn(kTarget, "key notes: the file cannot be read; it is moved aside");
    // When the move fails the result is none, not empty, so that callers do not append to a file
    // whose content is unknown.
    if (!superseded::set_aside_unreadable(path_, *ops_)) return std::nullopt;
    // The flag has its own lock because note_sent arrives here with the state lock held and
    // keep_note with none.
    std::lock_guard lk(flag_mu_);
    moved_aside_ = true;
    return Lines{};
}

bool KeyNotes::append_to(const Lines& current, std::string_view line) {
    std::string bytes;
    // `current` must be a fresh read, as its text shows whether the last line is still open. With
    // "x" in the file and "y" to add, the bytes are "\ny\n"; without the first line feed the two
    // notes would merge into "xy".
    if (!current.text.empty() && !current.text.ends_with('\n')) bytes = "\n";
    bytes.append(line);
    bytes += '\n';
    if (auto ec = ops_->append(path_, bytes, store::Flush::Yes)) {
        base::log_warn(kTarget, "key notes: a note could not be written; it holds for this run");
        return false;
    }
    return true;
}

bool KeyNotes::append_note_line(std::string_view line) {
    // A line end inside the text would turn one note into two at the next read, or be dropped from
    // its end.
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    Lines current;
    // A missing file passes as empty. An unreadable one is left where it is, unlike in
    // read_or_move_aside.
    if (read(current) == ReadResult::Failed) return false;
    return append_to(current, line);
}

bool KeyNotes::note_takeover_refusal(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    const auto line = key_text(person, recorder_id, mark, true);
    if (!line) return false;
    // Held through the append, so no other refusal note can be written between this read and this
    // write.
    std::lock_guard lk(notes_mu_);
    // The insert is also the test: a second call in this run ends here without reading the file.
    // The note stays in memory even if a later step returns false.
    if (!run_notes_.insert(*line).second) return false;
    Lines current;
    if (read(current) == ReadResult::Failed) return false;
    if (has_line(current.lines, *line)) return false;
    return append_to(current, *line);
}

bool KeyNotes::has_takeover_refusal(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    const auto line = key_text(person, recorder_id, mark, true);
    if (!line) return false;
    {
        std::lock_guard lk(notes_mu_);
        // Memory is asked first, so a note that never reached the disk is still found.
        if (run_notes_.contains(*line)) return true;
    }
    Lines current;
    return read(current) == ReadResult::Ok && has_line(current.lines, *line);
}

bool KeyNotes::note_err(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    const auto key = key_text(person, recorder_id, fingerprint, false);
    if (!key) return false;
    {
        std::lock_guard lk(state_mu_);
        // Set before the write, so is_refused_key sees the refusal even if the append fails. It
        // also replaces a "sent again" state from earlier in the run.
        refused_[*key] = true;
    }
    // No check for an equal line: the order of err and sent lines carries the meaning, so a second
    // refusal after a sent line needs its own line.
    return append_note_line("err|" + *key);
}

bool KeyNotes::note_sent(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    const auto key = key_text(person, recorder_id, fingerprint, false);
    if (!key) return false;
    std::lock_guard lk(state_mu_);
    const auto state = refused_.find(*key);
    const auto current = read_or_move_aside();
    // With no usable file the run's state decides alone: false if it says refused, true if it says
    // sent again or knows nothing.
    if (!current) return !(state != refused_.end() && state->second);
    // No state in this run and no err line in the file: there is no refusal to answer, so nothing
    // is written.
    if (state == refused_.end() && !has_line(current->lines, "err|" + *key)) return true;
    refused_[*key] = false;
    return append_to(*current, "sent|" + *key);
}

bool KeyNotes::is_refused_key(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    const auto key = key_text(person, recorder_id, fingerprint, false);
    if (!key) return false;
    {
        std::lock_guard lk(state_mu_);
        // The run's state wins over the file, which may lack its latest line after a failed write.
        if (auto it = refused_.find(*key); it != refused_.end()) return it->second;
    }
    Lines current;
    if (read(current) != ReadResult::Ok) return false;
    const std::string err = "err|" + *key;
    const std::string sent = "sent|" + *key;
    // Read from the end, so the latest line decides: err, sent, err means refused; err, sent means
    // not refused.
    for (auto it = current.lines.rbegin(); it != current.lines.rend(); ++it) {
        if (*it == err) return true;
        if (*it == sent) return false;
    }
    return false;
}

bool KeyNotes::keep_note(const std::string& line) {
    {
        // Memory comes first so that the note holds whatever happens to the file; the block then
        // releases the lock before the file is read.
        std::lock_guard lk(notes_mu_);
        run_notes_.insert(line);
    }
    const auto current = read_or_move_aside();
    if (!current) return false;
    if (has_line(current->lines, line)) return true;
    return append_to(*current, line);
}

bool KeyNotes::note_erase(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    const auto key = key_text(person, recorder_id, mark, true);
    if (!key) return false;
    std::string line = "own|" + *key;
    const auto since = clock_().time_since_epoch();
    // Whole seconds, cut off and not rounded: 90.5 seconds after 1970 gives "|90". As the time is
    // part of the line, erasing again in another second files a further note, while a repeat in
    // the same second adds none.
    if (since.count() >= 0)
        line += "|" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    return keep_note(line);
}

std::optional<std::int64_t> KeyNotes::erase_note_time(std::string_view person, std::string_view recorder_id,
                                                      std::string_view mark) {
    const auto key = key_text(person, recorder_id, mark, true);
    if (!key) return std::nullopt;
    const std::string base = "own|" + *key;
    const std::string prefix = base + "|";
    bool any = false;
    bool untimed = false;
    std::int64_t latest = 0;
    // Used on both the run's notes and the file's lines. A note present in both does no harm,
    // since only the maximum and two flags are kept.
    const auto collect = [&](std::string_view line) {
        if (line == base) {
            any = untimed = true;
        } else if (line.starts_with(prefix)) {
            any = true;
            // A time that is not 1 to 12 digits counts as no time.
            if (auto t = note_time(line.substr(prefix.size())))
                latest = std::max(latest, *t);
            else
                untimed = true;
        }
    };
    {
        std::lock_guard lk(notes_mu_);
        for (const auto& line : run_notes_) collect(line);
    }
    Lines current;
    if (read(current) == ReadResult::Ok)
        for (const auto& line : current.lines) collect(line);
    // One untimed note makes the whole answer none, because its erase may be later than the times
    // known. Times 100 and 250 give 250; with a bare own line beside them, none.
    if (!any || untimed) return std::nullopt;
    return latest;
}

bool KeyNotes::note_newer(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    const auto key = key_text(person, recorder_id, fingerprint, false);
    if (!key) return false;
    const std::string line = "newer|" + *key;
    return keep_note(line);
}

bool KeyNotes::has_newer_note(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    const auto key = key_text(person, recorder_id, fingerprint, false);
    if (!key) return false;
    const std::string line = "newer|" + *key;
    {
        std::lock_guard lk(notes_mu_);
        if (run_notes_.contains(line)) return true;
    }
    Lines current;
    return read(current) == ReadResult::Ok && has_line(current.lines, line);
}

bool KeyNotes::moved_aside() const {
    std::lock_guard lk(flag_mu_);
    return moved_aside_;
}

std::shared_ptr<KeyNotes> key_notes_for(const std::filesystem::path& file) {
    // Never destroyed: tasks still running while the process ends may use them.
    static auto* mu = new std::mutex;
    static auto* notes = new std::map<std::filesystem::path, std::shared_ptr<KeyNotes>>;
    std::lock_guard lk(*mu);
    // The first request for a path creates an empty pointer, filled on the next line. Paths are
    // compared by their text, so callers must spell a file the same way to share its locks and run
    // notes.
    auto& n = (*notes)[file];
    if (!n) n = std::make_shared<KeyNotes>(file);
    return n;
}

}  // namespace velto::core::recorder_keys
