#pragma once
// Small facts this PC keeps about recorder keys, beside the keys themselves.
//
// Mark items are items of the key store whose value is "1" and whose name carries the fact
// (refused, accepted, cleared, take-over, conflict); they are created only when absent, under the
// lock of KeyStoreHandle, and never changed or removed.
//
// Key notes are lines of the key-notes file (velto-takeover-not-released.txt of the data folder),
// UTF-8, one note a line, each ended by a line feed (a carriage return before it is ignored):
//   person|ID|mark                 a take-over or "Erase and use here" key was refused once
//   err|person|ID|fingerprint      the recorder answered MCU&SK&ERR to this key
//   sent|person|ID|fingerprint     the key went out again after an err line
//   own|person|ID|mark[|seconds]   the key went out on "Erase and use here" (seconds since 1970;
//                                  none when the clock stood before 1970)
//   newer|person|ID|fingerprint    the server records a newer key for the recorder
// Every note filed is also held in memory, so it holds for this run when the file cannot be
// written. A file that exists but cannot be read as UTF-8 text is moved aside by the filing steps
// that say so and then counts as empty. A key is named by its refusal mark or its fingerprint;
// the key itself is never written here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_keys/key_store.h"
#include "core/store/file_ops.h"

namespace velto::core::recorder_keys {

inline constexpr std::string_view kKeyNotesFile = "velto-takeover-not-released.txt";

namespace key_marks {

// Each true when the mark item is in place afterwards; false for a part of the wrong form (and
// for cleared/take-over marks naming the person itself).
bool mark_accepted(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                   std::string_view mark);
bool mark_cleared(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                  std::string_view other_person);
bool mark_takeover(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                   std::string_view other_person);
// The marks of the person's accepted items for the recorder; none when the ID is no recorder ID
// or the store cannot be listed.
std::optional<std::set<std::string>> accepted_marks(KeyStore& store, std::string_view person,
                                                    std::string_view recorder_id);
// The same over names already listed; none when the ID is no recorder ID.
std::optional<std::set<std::string>> accepted_marks_in(const std::vector<std::string>& names, std::string_view person,
                                                       std::string_view recorder_id);

// In order, each member of `all` that is in none of `a`, `b` and `c`.
std::vector<std::string> others_not_covered(const std::set<std::string>& all, const std::set<std::string>& a,
                                            const std::set<std::string>& b, const std::set<std::string>& c);
// In order, each member of `all` that is in `covered` and not in `excluded`.
std::vector<std::string> others_covered_not_excluded(const std::set<std::string>& all,
                                                     const std::set<std::string>& covered,
                                                     const std::set<std::string>& excluded);

}  // namespace key_marks

// The key-notes file and this run's notes; one per file for the whole process, shared by every
// task. The notes lock guards the run's notes (held across the whole take-over refusal step), the
// state lock the run's refusal state (held across the whole sent step); no step takes both.
class KeyNotes {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit KeyNotes(std::filesystem::path file, store::FileOps& ops = store::real_file_ops(), Clock clock = {});

    // True only when the note was in neither this run's notes nor the file and was written to
    // disk; when the write fails the note still holds for this run.
    bool note_takeover_refusal(std::string_view person, std::string_view recorder_id, std::string_view mark);
    // Whether a take-over refusal note for the key is held (run or file).
    bool has_takeover_refusal(std::string_view person, std::string_view recorder_id, std::string_view mark);
    // Appended every time; true when the line was written.
    bool note_err(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // Written only after an err note for the key; true when there was none to answer.
    bool note_sent(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // Whether the latest note about the key says refused.
    bool is_refused_key(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    bool note_erase(std::string_view person, std::string_view recorder_id, std::string_view mark);
    // The latest time of the key's erase notes; none when there is none or one has no time.
    std::optional<std::int64_t> erase_note_time(std::string_view person, std::string_view recorder_id,
                                                std::string_view mark);
    bool note_newer(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    bool has_newer_note(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // Appends one line (no line feed in it) and flushes; a last line without its line feed gets
    // one first. False when the file cannot be read or written.
    bool append_note_line(std::string_view line);

    // Set once the file was moved aside as unreadable.
    bool moved_aside() const;
    const std::filesystem::path& path() const { return path_; }

private:
    struct Lines {
        std::string text;
        std::vector<std::string> lines;
    };
    enum class ReadResult { Ok, Missing, Failed };
    ReadResult read(Lines& out) const;
    // Read; an unreadable file is moved aside and counts as empty; none when it could not be moved.
    std::optional<Lines> read_or_move_aside();
    bool append_to(const Lines& current, std::string_view line);
    // Held for this run, then written unless the file has the line already; false when the file
    // could not be read or written.
    bool keep_note(const std::string& line);

    std::filesystem::path path_;
    store::FileOps* ops_;
    Clock clock_;
    mutable std::mutex notes_mu_;
    std::set<std::string> run_notes_;
    std::mutex state_mu_;
    std::map<std::string, bool> refused_;  // key text -> refused (true) or sent again (false)
    mutable std::mutex flag_mu_;
    bool moved_aside_ = false;
};

// The key notes of the given file, one for the whole process.
std::shared_ptr<KeyNotes> key_notes_for(const std::filesystem::path& file);

}  // namespace velto::core::recorder_keys
