/*
 * Keeps the marks that say which keys of a person and recorder have been replaced, and works out
 * from them which key generation is current. Marks live in three places: the file, kept_ (rescued
 * from a damaged file until they are written again) and set_aside_ (held for this run only).
 * Queries join all three, and give none when the file cannot be read. file_mu_ guards reading and
 * writing the file, marks_mu_ the two sets in memory; where both are held, file_mu_ is taken
 * first. Marks are appended one per line and read back before they count as filed.
 */
#include "core/recorder_keys/superseded.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace velto::core::recorder_keys {
namespace {

constexpr std::string_view kTarget = "velto_core::recorder_keys";

// Each mark passes this test before it is stored and after it is read. It also keeps lines
// splittable, provided that none of the three forms admits "|" or a line feed.
bool mark_forms(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    return is_person_tag(person) && is_recorder_id(recorder_id) && is_fingerprint(fingerprint);
}

std::string mark_line(const SupersedeMark& m) { return m.person + "|" + m.recorder_id + "|" + m.fingerprint + "\n"; }

// The marks of a file's text; `damaged` is set when a line is of no known form (the marks of
// the lines that read are still given).
std::set<SupersedeMark> parse_marks(std::string_view text, bool& damaged) {
    std::set<SupersedeMark> marks;
    damaged = !base::is_valid_utf8(text);
    // Text after the last line feed is an unfinished write. It is dropped without setting
    // `damaged`, so a cut-off append does not cause the file to be moved aside.
    const std::size_t last_lf = text.rfind('\n');
    if (last_lf == std::string_view::npos) return marks;  // only a torn line, or nothing
    text = text.substr(0, last_lf + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        // The text now ends in a line feed, so the search above finds one for each line and lf is
        // a real position.
        std::string_view line = text.substr(start, lf - start);
        start = lf + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // "|torn" is the ending file_mark puts on a cut-off line: "ab" becomes "ab|torn" and is
        // passed over here. Without this test it would count as damage.
        if (line.empty() || line.ends_with("|torn")) continue;
        // Exactly two bars are required. In "p|r|f" they are at a = 1 and b = 3, so the parts are
        // substr(0, 1), substr(2, 1) and substr(4). One bar or three is damage.
        const std::size_t a = line.find('|');
        const std::size_t b = a == std::string_view::npos ? a : line.find('|', a + 1);
        if (b == std::string_view::npos || line.find('|', b + 1) != std::string_view::npos) {
            damaged = true;
            continue;
        }
        SupersedeMark m{std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                        std::string(line.substr(b + 1))};
        if (!mark_forms(m.person, m.recorder_id, m.fingerprint)) {
            damaged = true;
            continue;
        }
        marks.insert(std::move(m));
    }
    return marks;
}

std::vector<std::string> sorted_unique(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

bool is_fingerprint(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Without a path the queries over all marks answer none, and file_mark and set_aside_for_run
// answer false. The FileOps object is kept by address and must outlive the list.
SupersededList::SupersededList(std::optional<std::filesystem::path> file, store::FileOps& ops)
    : path_(std::move(file)), ops_(&ops) {}

// The callers hold file_mu_ and must not hold marks_mu_, which is taken in here. None means that
// the marks are unknown, which differs from an empty set: no marks in the file.
std::optional<std::set<SupersedeMark>> SupersededList::read_marks() {
    if (!path_) return std::nullopt;
    auto text = ops_->read(*path_);
    if (!text) {
        // A file that does not exist yet is the normal start and counts as a list without marks.
        if (text.error().kind == base::ReadFailure::Missing) return std::set<SupersedeMark>{};
        // A read that fails (another program holding the file, a passing disk fault) says nothing
        // about the marks: the file stays where it is, and this query fails, so that no key it
        // may mark is taken as current. The next query reads it again.
        base::log_warn(kTarget,
                       "superseded keys: the list cannot be read now; it is kept as it is and the keys of "
                       "this step are not used");
        return std::nullopt;
    }
    bool damaged = false;
    auto marks = parse_marks(*text, damaged);
    if (!damaged) return marks;
    base::log_warn(kTarget,
                   "superseded keys: the list holds a line of no known form; it is moved aside and its "
                   "readable marks are kept");
    // If the move fails, the file is still in place with its marks, so nothing goes into kept_ and
    // the next query tries again.
    if (!superseded::set_aside_unreadable(*path_, *ops_)) return std::nullopt;
    {
        std::lock_guard lk(marks_mu_);
        kept_.insert(marks.begin(), marks.end());
    }
    // The file is gone from its path, so it holds no marks now. The rescued ones reach the caller
    // through kept_, which has to be read after this call.
    return std::set<SupersedeMark>{};
}

// True means that the mark was seen in the file, not just that a write was tried. The file lock is
// held from the first read to the last, so other calls on this list cannot write in between.
bool SupersededList::file_mark(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    if (!mark_forms(person, recorder_id, fingerprint) || !path_) return false;
    const SupersedeMark mark{std::string(person), std::string(recorder_id), std::string(fingerprint)};
    std::lock_guard file_lock(file_mu_);
    auto in_file = read_marks();
    if (!in_file) return false;
    std::set<SupersedeMark> to_write;
    {
        std::lock_guard lk(marks_mu_);
        // Rescued marks go out together with the new one, so the first filing after a damaged file
        // was moved aside also rebuilds the list.
        for (const auto& m : kept_)
            if (!superseded::contains_mark(*in_file, m)) to_write.insert(m);
    }
    if (!superseded::contains_mark(*in_file, mark)) to_write.insert(mark);
    // Filing a mark that is already in the file succeeds without a write, so a repeat adds no
    // second line.
    if (to_write.empty()) return true;

    // A last line without its line feed was cut off in writing: close it so readers pass it over.
    std::string bytes;
    if (auto raw = ops_->read(*path_); raw && !raw->empty() && !raw->ends_with('\n')) bytes = "|torn\n";
    for (const auto& m : to_write) bytes += mark_line(m);
    if (!superseded::append_line(*ops_, *path_, bytes)) return false;

    // The file is read back because only marks found in it may leave kept_. If it turns out
    // damaged now, it is moved aside and the set is empty: the answer is false, and kept_ holds
    // the marks that could be read.
    auto after = read_marks();
    if (!after) return false;
    {
        std::lock_guard lk(marks_mu_);
        for (auto it = kept_.begin(); it != kept_.end();)
            it = superseded::contains_mark(*after, *it) ? kept_.erase(it) : std::next(it);
    }
    return superseded::contains_mark(*after, mark);
}

// True says that the mark is held in memory; it is not in the file until file_set_aside_keys puts
// it there.
bool SupersededList::set_aside_for_run(std::string_view person, std::string_view recorder_id,
                                       std::string_view fingerprint) {
    if (!mark_forms(person, recorder_id, fingerprint) || !path_) return false;
    {
        // A damaged file is moved aside now, as every reader does; the mark is held in memory
        // whether or not the file reads, so the key is set aside either way.
        std::lock_guard file_lock(file_mu_);
        (void)read_marks();
    }
    std::lock_guard lk(marks_mu_);
    set_aside_.insert({std::string(person), std::string(recorder_id), std::string(fingerprint)});
    return true;
}

// The file is read first because that step may move marks into kept_. Joining kept_ before it
// would lose those marks for this query.
std::optional<std::set<SupersedeMark>> SupersededList::all_marks() {
    std::optional<std::set<SupersedeMark>> marks;
    {
        std::lock_guard file_lock(file_mu_);
        marks = read_marks();
    }
    if (!marks) return std::nullopt;
    std::lock_guard lk(marks_mu_);
    marks->insert(set_aside_.begin(), set_aside_.end());
    marks->insert(kept_.begin(), kept_.end());
    return marks;
}

// The result is ascending without duplicates, which key_generation relies on for its binary
// search.
std::optional<std::vector<std::string>> SupersededList::marked_fingerprints(std::string_view person,
                                                                            std::string_view recorder_id) {
    auto marks = all_marks();
    if (!marks) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& m : *marks)
        if (m.person == person && m.recorder_id == recorder_id) out.push_back(m.fingerprint);
    return sorted_unique(std::move(out));
}

std::optional<std::vector<std::string>> SupersededList::marked_recorders(std::string_view person) {
    auto marks = all_marks();
    if (!marks) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& m : *marks)
        if (m.person == person) out.push_back(m.recorder_id);
    return sorted_unique(std::move(out));
}

// Covers the marks set aside in this run only; those in the file or in kept_ are left out.
std::vector<std::string> SupersededList::run_marks_for(std::string_view person, std::string_view recorder_id) {
    std::lock_guard lk(marks_mu_);
    std::vector<std::string> out;
    for (const auto& m : set_aside_)
        if (m.person == person && m.recorder_id == recorder_id) out.push_back(m.fingerprint);
    return out;
}

// Drops the mark held for this run only. A mark that is also in the file or in kept_ stays, and
// marked_fingerprints goes on reporting it.
bool SupersededList::clear_mark(std::string_view person, std::string_view recorder_id, std::string_view fingerprint) {
    if (!is_fingerprint(fingerprint)) return false;
    std::lock_guard lk(marks_mu_);
    return set_aside_.erase({std::string(person), std::string(recorder_id), std::string(fingerprint)}) > 0;
}

// Turns this run's marks into lasting ones once the server's key and this PC's key are shown to be
// the same. With A and B set aside and C on both sides, A and B are filed. If B fails, A alone
// leaves set_aside_, the answer is false, and a later call tries B again.
bool SupersededList::file_set_aside_keys(std::string_view person, std::string_view recorder_id,
                                         std::string_view server_fingerprint,
                                         std::optional<std::string_view> this_pc_fingerprint) {
    const auto aside = run_marks_for(person, recorder_id);
    if (aside.empty() || !this_pc_fingerprint || !is_fingerprint(server_fingerprint) ||
        *this_pc_fingerprint != server_fingerprint)
        return false;
    // The key the server holds now is itself set aside, so filing would mark the key in use as
    // replaced.
    if (std::find(aside.begin(), aside.end(), server_fingerprint) != aside.end()) return false;
    std::vector<std::string> filed;
    // Works on a copy, without marks_mu_, because file_mark takes that lock itself.
    for (const auto& fp : aside)
        if (file_mark(person, recorder_id, fp)) filed.push_back(fp);
    {
        std::lock_guard lk(marks_mu_);
        for (const auto& fp : filed) set_aside_.erase({std::string(person), std::string(recorder_id), fp});
    }
    return filed.size() == aside.size();
}

// One list per folder, so that all users in the process share its locks and its marks in memory.
// Two separate lists would not see each other's set-aside marks.
std::shared_ptr<SupersededList> superseded_list_for(const std::filesystem::path& data_folder) {
    // Never destroyed: tasks still running while the process ends may use them.
    static auto* mu = new std::mutex;
    static auto* lists = new std::map<std::filesystem::path, std::shared_ptr<SupersededList>>;
    std::lock_guard lk(*mu);
    auto& list = (*lists)[data_folder];
    if (!list) list = std::make_shared<SupersededList>(data_folder / kSupersededFile);
    return list;
}

namespace superseded {

bool contains_mark(const std::set<SupersedeMark>& marks, const SupersedeMark& mark) { return marks.contains(mark); }

bool append_line(store::FileOps& ops, const std::filesystem::path& path, std::string_view line) {
    // The result of append tests true on failure, hence the negation: this function answers true
    // on success. rename in set_aside_unreadable is read the same way.
    return !ops.append(path, line, store::Flush::Yes);
}

// The new name stays in the same folder, with the time in nanoseconds at its end: "a.txt" becomes
// "a.txt.unreadable-5" for a time of 5. A clock set before the epoch gives 0.
bool set_aside_unreadable(const std::filesystem::path& path, store::FileOps& ops) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    auto aside = path;
    aside.replace_filename(path.filename().string() + ".unreadable-" + std::to_string(ns));
    return !ops.rename(path, aside);
}

// Lists the recorders that have a mark but no confirmed key for this person. An empty result can
// also mean that the marks or the keys could not be read. A confirmed item counts whatever its key
// state, which has_confirmed_key does look at.
std::vector<std::string> superseded_keys(SupersededList& list, KeyStore& store, std::string_view person) {
    const auto marked = list.marked_recorders(person);
    if (!marked) return {};
    const auto listing = key_store::list_keys(store, person);
    if (!listing) return {};
    std::vector<std::string> out;
    for (const auto& id : *marked) {
        const bool confirmed = std::any_of(listing->begin(), listing->end(), [&](const key_store::ListedKey& e) {
            return e.kind == key_store::ListedKey::Kind::Confirmed && is_recorder_id(e.id) && e.id == id;
        });
        if (!confirmed) out.push_back(id);
    }
    return out;
}

bool has_confirmed_key(KeyStore& store, std::string_view person, std::string_view recorder_id) {
    const auto listing = key_store::list_keys(store, person);
    // Unreadable keys count as a confirmed key, so a caller does not conclude from a failed
    // listing that there is none.
    if (!listing) return true;
    return std::any_of(listing->begin(), listing->end(), [&](const key_store::ListedKey& e) {
        return e.kind == key_store::ListedKey::Kind::Confirmed && e.key.state == owner_key::ItemKey::State::Key &&
               is_recorder_id(e.id) && e.id == recorder_id;
    });
}

// Starts at the highest generation in the table, or 0 when there is no entry, and moves one on if
// the key stored there is marked as replaced. With highest 2 and the key in "g2.k2." marked, the
// result is 3.
std::optional<Generation> key_generation(KeyStore& inner, SupersededList& list, const key_store::GenerationTable& table,
                                         std::string_view person, std::string_view recorder_id) {
    std::uint64_t n = 0;
    if (auto it = table.highest.find({std::string(person), std::string(recorder_id)}); it != table.highest.end())
        n = it->second;
    const auto marked = list.marked_fingerprints(person, recorder_id);
    // Without the marks the key under generation n may be a replaced one: no generation is current.
    if (!marked && list.path()) return std::nullopt;
    if (marked && !marked->empty()) {
        // Generation 0 has no prefix: its items start with "k2." or "pending.", those of
        // generation 3 with "g3.k2." or "g3.pending.".
        const std::string prefix = n == 0 ? std::string() : "g" + std::to_string(n) + ".";
        for (const std::string kind : {"k2.", "pending."}) {
            const std::string name = prefix + kind + std::string(person) + "." + std::string(recorder_id);
            const KeyRead read = inner.get(name);  // wipes its text when dropped
            if (read.state != KeyRead::State::Present) continue;
            const auto fp = owner_key::fingerprint_text(read.value.view());
            if (fp && std::binary_search(marked->begin(), marked->end(), *fp)) {
                ++n;
                // Stops at the first match, so n rises by one even when both items hold marked
                // keys.
                break;
            }
        }
    }
    // The first field turns false at 64: a marked key in generation 63 gives {false, 64}.
    return Generation{n < 64, n};
}

std::optional<std::string> key_fingerprint_text(const OwnerKey& key) { return key_fingerprint_hex(key); }

}  // namespace superseded
}  // namespace velto::core::recorder_keys
