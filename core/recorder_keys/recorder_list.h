#pragma once
// The list of recorders on this PC (velto-connect.txt in the data folder): per person, which
// recorders the person set up or used here ("added"), which the person told velto to forget
// ("forgotten"), the name kept for each recorder ("name", shared by all persons) and the recorder
// the person used last ("last"). One line per entry, "<word> <field> <field>", LF-ended; lines of
// any other form are passed over when read and dropped when written back.
//
// The storage changes the file by one read-modify-write under a process-wide lock and writes it
// whole by temporary file and rename. A file that is there but cannot be read, or is not UTF-8,
// is moved aside ("<name>.unreadable-<ns>") before anything is written, so no person's entries are
// written over, and the caller learns that the list was unreadable.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::core::recorder_keys {

inline constexpr std::string_view kRecorderListFile = "velto-connect.txt";

struct RecorderList {
    std::set<std::pair<std::string, std::string>> added;      // (person key, recorder ID)
    std::set<std::pair<std::string, std::string>> forgotten;  // (person key, recorder ID)
    std::map<std::string, std::string> names;                 // recorder ID -> name
    std::map<std::string, std::string> last;                  // person key -> recorder ID
    bool operator==(const RecorderList&) const = default;
};

namespace recorder_list {

// 1 to 64 ASCII letters, digits, "-" or "_".
bool is_person_key(std::string_view text);
// 1 to 40 ASCII letters, digits, "-" or "_".
bool is_recorder_name(std::string_view text);

RecorderList parse_list_file(std::string_view text);
// Sections in the fixed order added, forgotten, name, last, each in its collection's order.
std::string list_file_text(const RecorderList& list);

// Each takes the recorder ID's ASCII letters upper-cased and answers whether the list changed.
bool list_add(RecorderList& list, std::string_view person, std::string_view recorder_id);
bool list_forget(RecorderList& list, std::string_view person, std::string_view recorder_id);
bool list_set_name(RecorderList& list, std::string_view recorder_id, std::string_view name);
bool list_set_last(RecorderList& list, std::string_view person, std::string_view recorder_id);
std::optional<std::string> list_name_of(const RecorderList& list, std::string_view recorder_id);
bool list_is_forgotten(const RecorderList& list, std::string_view person, std::string_view recorder_id);

// The listed IDs (upper-cased) to show as the person's recorders: added, not forgotten, not in
// conflict; ascending, each once.
std::vector<std::string> held_ids(const RecorderList& list, std::string_view person,
                                  const std::vector<std::string>& listed_ids,
                                  const std::function<bool(std::string_view)>& in_conflict);

}  // namespace recorder_list

class RecorderListFile {
public:
    explicit RecorderListFile(const std::filesystem::path& data_folder, store::FileOps& ops = store::real_file_ops());

    struct Read {
        RecorderList list;
        bool unreadable = false;  // the file is there but could not be read: the list is empty
    };
    Read read() const;

    struct Change {
        bool changed = false;     // the operation changed the list
        bool written = false;     // ... and the file holds the change
        bool unreadable = false;  // the file could not be read: it was moved aside (or the change was not written)
    };
    // Reads, applies the operation, and writes the whole list back only when it answered true.
    Change change(const std::function<bool(RecorderList&)>& operation);

private:
    std::filesystem::path path_;
    store::FileOps* ops_;
};

}  // namespace velto::core::recorder_keys
