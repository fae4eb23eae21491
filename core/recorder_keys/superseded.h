#pragma once
// Keys replaced elsewhere: the superseded marks of this PC and the decisions taken over them.
//
// A mark (person tag, recorder ID, fingerprint) says that the key with this fingerprint, held
// here for this person and recorder, is no longer the recorder's owner key. Marks live in the
// file velto-keys-superseded.txt of the data folder, one "person|ID|fingerprint" line each, only
// ever appended (a line cut off in writing is closed with "|torn" before the next append, and
// readers pass it over), and, for this run only, in memory: keys set aside because the server
// says the recorder is on another account now.
//
// A file that is not UTF-8 or holds a line of any other form is moved aside as
// "<name>.unreadable-<ns since 1970>". Its readable mark lines are kept: they count as marks for
// the rest of the run and are written into the new file with the next filing, so one damaged
// line never makes a replaced key count as current again. A file whose read fails (not missing)
// stays where it is and the query fails: the keys of the pairs it may mark are not used while it
// cannot be read.
//
// One list per data folder, shared by every task: lock A guards the marks in memory, lock B the
// filing of marks in the file; no operation holds both at once. File work goes through FileOps.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/recorder_keys/key_store.h"
#include "core/store/file_ops.h"

namespace velto::core::recorder_keys {

inline constexpr std::string_view kSupersededFile = "velto-keys-superseded.txt";

// 16 lower-case hex digits.
bool is_fingerprint(std::string_view text);

struct SupersedeMark {
    PersonTag person;
    RecorderId recorder_id;
    std::string fingerprint;
    auto operator<=>(const SupersedeMark&) const = default;
};

class SupersededList {
public:
    // Without a path every query of the file fails and nothing can be filed or set aside.
    explicit SupersededList(std::optional<std::filesystem::path> file, store::FileOps& ops = store::real_file_ops());

    // The marks of the file; a damaged file is moved aside (empty, its readable marks kept for
    // the run); none when there is no path, the read failed or the move failed.
    std::optional<std::set<SupersedeMark>> read_marks();
    // Appends the mark (and any marks kept from a file moved aside) and flushes; true when the
    // file holds the mark afterwards. Marks already in the file are not written again.
    bool file_mark(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // Sets the key aside for this run only, also while the file cannot be read; true when the
    // mark is held (false only for a bad form or a list without a path).
    bool set_aside_for_run(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // The file's marks with those held in memory; none when the file cannot be read.
    std::optional<std::set<SupersedeMark>> all_marks();
    // Ascending, each once; none when the file cannot be read.
    std::optional<std::vector<std::string>> marked_fingerprints(std::string_view person, std::string_view recorder_id);
    std::optional<std::vector<std::string>> marked_recorders(std::string_view person);
    // The fingerprints set aside for this run for the pair (the file is not read).
    std::vector<std::string> run_marks_for(std::string_view person, std::string_view recorder_id);

    // The server names a set-aside key again: it is the recorder's key again; true when a set-aside
    // mark was removed.
    bool clear_mark(std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
    // The server names the confirmed key this PC holds: the keys set aside for the pair stay aside
    // for good (filed); true when every one that had to be filed was. A failed one stays set aside.
    bool file_set_aside_keys(std::string_view person, std::string_view recorder_id, std::string_view server_fingerprint,
                             std::optional<std::string_view> this_pc_fingerprint);

    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    std::optional<std::set<SupersedeMark>> read_locked_file();

    std::optional<std::filesystem::path> path_;
    store::FileOps* ops_;
    std::mutex marks_mu_;                // lock A
    std::set<SupersedeMark> set_aside_;  // this run's set-aside keys
    std::set<SupersedeMark> kept_;       // readable marks of a file moved aside, not yet filed again
    std::mutex file_mu_;                 // lock B
};

// The list of the data folder, one per folder for the whole process.
std::shared_ptr<SupersededList> superseded_list_for(const std::filesystem::path& data_folder);

namespace superseded {

bool contains_mark(const std::set<SupersedeMark>& marks, const SupersedeMark& mark);
// Appends the prepared line (or lines) in one write and flushes it to the disk; true when written.
bool append_line(store::FileOps& ops, const std::filesystem::path& path, std::string_view line);

// Moves the file to "<name>.unreadable-<ns since 1970>" in its folder; true when it was moved.
bool set_aside_unreadable(const std::filesystem::path& path, store::FileOps& ops);

// The marked recorders of the person for which this PC holds no confirmed item any more (readable
// or not); empty when the marks or the store cannot be read.
std::vector<std::string> superseded_keys(SupersededList& list, KeyStore& store, std::string_view person);
// True when a confirmed item of the person for the recorder reads as a key, and when the store
// cannot be listed (the caller then does nothing).
bool has_confirmed_key(KeyStore& store, std::string_view person, std::string_view recorder_id);

// The current generation of the pair's item names: the highest listed, plus one when the
// confirmed or pending key under it is marked. Usable only below 64. None when the list's file
// cannot be read: the key under the highest generation may be a replaced one. A list without a
// path holds no marks.
struct Generation {
    bool usable = false;
    std::uint64_t generation = 0;
    bool operator==(const Generation&) const = default;
};
std::optional<Generation> key_generation(KeyStore& inner, SupersededList& list, const key_store::GenerationTable& table,
                                         std::string_view person, std::string_view recorder_id);

// The fingerprint text of 16 key bytes.
std::optional<std::string> key_fingerprint_text(const OwnerKey& key);

}  // namespace superseded
}  // namespace velto::core::recorder_keys
