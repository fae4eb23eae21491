/*
 * Keeps a text file of which recorders each person has added or forgotten, the recorders' names
 * and each person's last recorder. RecorderListFile::change reads and parses the file, lets an
 * operation edit the list in memory and writes the whole text back, all under one process-wide
 * lock. The list_ functions serve as such edits: they check their input and return true only when
 * the list changed, which decides whether anything is written. IDs are upper-cased before they are
 * stored or looked up there, while the parser takes them as they stand.
 */
#include "core/recorder_keys/recorder_list.h"

#include <algorithm>
#include <mutex>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/superseded.h"

namespace velto::core::recorder_keys {
namespace {

constexpr std::string_view kTarget = "velto_core::recorder_keys";

// Blanks and line ends are excluded, so a stored word can never break the three-field lines of the
// file.
bool list_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool list_word(std::string_view text, std::size_t max) {
    return !text.empty() && text.size() <= max && std::all_of(text.begin(), text.end(), list_word_char);
}

std::string upper_id(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Every single space separates, so "a  b" with two spaces gives three fields, the middle one
// empty. The fields are views into the line.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
}

// One process-wide lock for every change of the file.
std::mutex& list_lock() {
    // Allocated and never freed, so the mutex stays usable for tasks still running while the
    // process ends.
    static auto* mu = new std::mutex;
    return *mu;
}

}  // namespace

namespace recorder_list {

bool is_person_key(std::string_view text) { return list_word(text, 64); }
bool is_recorder_name(std::string_view text) { return list_word(text, 40); }

// Never fails: a line that does not fit is skipped and the rest still counts. For a repeated name
// or last line the later one wins.
RecorderList parse_list_file(std::string_view text) {
    RecorderList list;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        // The last line may lack its line feed; start then passes the end of the text and the loop
        // stops.
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(start, lf - start);
        start = lf + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto f = split_spaces(line);
        // Exactly three fields, so a doubled or trailing space drops the line.
        if (f.size() != 3) continue;
        if (f[0] == "added" || f[0] == "forgotten") {
            // One pair may stand in both sets; list_is_forgotten and held_ids then let forgotten
            // win.
            if (!is_person_key(f[1]) || !is_recorder_id(f[2])) continue;
            (f[0] == "added" ? list.added : list.forgotten).emplace(std::string(f[1]), std::string(f[2]));
        } else if (f[0] == "name") {
            if (is_recorder_id(f[1]) && is_recorder_name(f[2])) list.names[std::string(f[1])] = std::string(f[2]);
        } else if (f[0] == "last") {
            if (is_person_key(f[1]) && is_recorder_id(f[2])) list.last[std::string(f[1])] = std::string(f[2]);
        }
    }
    return list;
}

// Writes the form parse_list_file reads. Nothing is escaped, which relies on the list_ functions
// having admitted only checked words and IDs.
std::string list_file_text(const RecorderList& list) {
    std::string text;
    for (const auto& [person, id] : list.added) text += "added " + person + " " + id + "\n";
    for (const auto& [person, id] : list.forgotten) text += "forgotten " + person + " " + id + "\n";
    for (const auto& [id, name] : list.names) text += "name " + id + " " + name + "\n";
    for (const auto& [person, id] : list.last) text += "last " + person + " " + id + "\n";
    return text;
}

bool list_add(RecorderList& list, std::string_view person, std::string_view recorder_id) {
    const std::string id = upper_id(recorder_id);
    if (!is_person_key(person) || !is_recorder_id(id)) return false;
    std::pair<std::string, std::string> pair{std::string(person), id};
    // Both steps must run, so their results are joined only at the end. A pair that was added and
    // then forgotten gives true and false here, which counts as a change.
    const bool was_forgotten = list.forgotten.erase(pair) > 0;
    const bool fresh = list.added.insert(std::move(pair)).second;
    return was_forgotten || fresh;
}

// The added entry stays and is outweighed by the forgotten one. The recorder's name stays too, as
// it is stored per recorder and may serve other people.
bool list_forget(RecorderList& list, std::string_view person, std::string_view recorder_id) {
    const std::string id = upper_id(recorder_id);
    if (!is_person_key(person) || !is_recorder_id(id)) return false;
    bool last_removed = false;
    // The last recorder is cleared only when it is the one being forgotten. This alone counts as a
    // change, even if the pair was already forgotten.
    if (auto it = list.last.find(std::string(person)); it != list.last.end() && it->second == id) {
        list.last.erase(it);
        last_removed = true;
    }
    const bool fresh = list.forgotten.emplace(std::string(person), id).second;
    return last_removed || fresh;
}

// False means either refused input or a name that is already set; in both cases there is nothing
// to write.
bool list_set_name(RecorderList& list, std::string_view recorder_id, std::string_view name) {
    const std::string id = upper_id(recorder_id);
    if (!is_recorder_id(id) || !is_recorder_name(name)) return false;
    auto [it, fresh] = list.names.try_emplace(id, std::string(name));
    if (fresh) return true;
    if (it->second == name) return false;
    it->second = std::string(name);
    return true;
}

// Does not consult the added or forgotten sets, so a caller that cares must check them first.
bool list_set_last(RecorderList& list, std::string_view person, std::string_view recorder_id) {
    const std::string id = upper_id(recorder_id);
    if (!is_person_key(person) || !is_recorder_id(id)) return false;
    auto [it, fresh] = list.last.try_emplace(std::string(person), id);
    if (fresh) return true;
    if (it->second == id) return false;
    it->second = id;
    return true;
}

std::optional<std::string> list_name_of(const RecorderList& list, std::string_view recorder_id) {
    auto it = list.names.find(upper_id(recorder_id));
    if (it == list.names.end()) return std::nullopt;
    return it->second;
}

bool list_is_forgotten(const RecorderList& list, std::string_view person, std::string_view recorder_id) {
    return list.forgotten.contains({std::string(person), upper_id(recorder_id)});
}

std::vector<std::string> held_ids(const RecorderList& list, std::string_view person,
                                  const std::vector<std::string>& listed_ids,
                                  const std::function<bool(std::string_view)>& in_conflict) {
    std::vector<std::string> ids;
    for (const auto& listed : listed_ids) {
        std::string id = upper_id(listed);
        const std::pair<std::string, std::string> pair{std::string(person), id};
        // in_conflict is asked last, only for valid IDs that are added and not forgotten.
        if (!is_recorder_id(id) || !list.added.contains(pair) || list.forgotten.contains(pair) || in_conflict(id))
            continue;
        ids.push_back(std::move(id));
    }
    // Sorting brings repeats together for unique, which drops only neighbours. The same ID listed
    // in lower and upper case comes out once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace recorder_list

// Keeps a pointer to ops without owning it, so ops must outlive this object.
RecorderListFile::RecorderListFile(const std::filesystem::path& data_folder, store::FileOps& ops)
    : path_(data_folder / kRecorderListFile), ops_(&ops) {}

// A missing file is an ordinary empty list, while any other failure or invalid UTF-8 gives an
// empty list marked unreadable. Takes no lock, because change calls it with the lock already held.
RecorderListFile::Read RecorderListFile::read() const {
    auto text = ops_->read(path_);
    if (!text) return {{}, text.error().kind != base::ReadFailure::Missing};
    if (!base::is_valid_utf8(*text)) return {{}, true};
    return {recorder_list::parse_list_file(*text), false};
}

RecorderListFile::Change RecorderListFile::change(const std::function<bool(RecorderList&)>& operation) {
    // Covers reading, editing and writing, so that two changes in this process cannot overwrite
    // each other's result. The operation must not call change itself, on any RecorderListFile: the
    // mutex is shared by all and not recursive.
    std::lock_guard lk(list_lock());
    Read current = read();
    Change result;
    result.unreadable = current.unreadable;
    // For an unreadable file the operation works on an empty list. If it returns false, the file
    // is left as it is.
    result.changed = operation(current.list);
    if (!result.changed) return result;
    // Never written over: an unreadable file is moved aside first, and stays when that fails.
    if (current.unreadable && !superseded::set_aside_unreadable(path_, *ops_)) {
        base::log_warn(kTarget, "Your velto: the list of veltos on this PC could not be written");
        return result;
    }
    // A true result means the write failed. The caller then sees changed without written, and the
    // edit is lost with the local list.
    if (store::write_replacing(*ops_, path_, recorder_list::list_file_text(current.list),
                               path_.filename().string() + ".tmp")) {
        base::log_warn(kTarget, "Your velto: the list of veltos on this PC could not be written");
        return result;
    }
    result.written = true;
    return result;
}

}  // namespace velto::core::recorder_keys
