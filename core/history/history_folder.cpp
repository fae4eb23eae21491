/*
 * Decides which files in the dictations folder belong to whom and removes them group by group.
 * Names are the sole record of ownership: `file_stem_for` turns an id into a stem, `group_of` gets
 * it back from a file name, and `is_own_file_name` keeps foreign files out of reach. `sweep`
 * collects the files from `own_files` into groups, picks groups by mode and uses ".wipe" marks to
 * carry an unfinished removal over to a later sweep. `remove_for` goes round the sweep when the
 * folder is a link, because `own_files` returns nothing there.
 */
#include "core/history/history_folder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::history {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::history";

// Compares without regard to case, as Windows does with these names. "com1" and "LPT9" match;
// "COM10" does not, because of its length.
bool is_device_name(std::string_view kept) {
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (auto name : plain)
        if (core::base::equals_ignore_ascii_case(kept, name)) return true;
    if (kept.size() == 4 && (core::base::equals_ignore_ascii_case(kept.substr(0, 3), "COM") ||
                             core::base::equals_ignore_ascii_case(kept.substr(0, 3), "LPT")))
        return kept[3] >= '0' && kept[3] <= '9';
    return false;
}

bool is_stem_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Empty text is refused, so "unreadable-.bin" and "unreadable-1700-.bin" do not pass as files
// moved aside.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "unreadable-<ms>.bin" or "unreadable-<ms>-<n>.bin": a history moved aside.
bool is_aside_rest(std::string_view rest) {
    constexpr std::string_view kHead = "unreadable-";
    if (!rest.starts_with(kHead) || !rest.ends_with(".bin")) return false;
    // The head ends in '-' and the tail starts with '.', so the two cannot overlap and the length
    // cannot go below zero. "unreadable-1700-2.bin" leaves "1700-2", which splits into "1700" and
    // "2"; a second dash would fail the digit test.
    auto digits = rest.substr(kHead.size(), rest.size() - kHead.size() - 4);
    const auto dash = digits.find('-');
    if (dash == std::string_view::npos) return all_digits(digits);
    return all_digits(digits.substr(0, dash)) && all_digits(digits.substr(dash + 1));
}

// Marks are kept apart from the other files because they may go only after all of those are gone.
struct Group {
    std::string name;
    std::vector<fs::path> marks;
    std::vector<fs::path> files;
};

}  // namespace

// The result points into the caller's text and is valid only as long as that is; `sweep` copies it
// into Group for this reason.
std::string_view group_of(std::string_view name) { return name.substr(0, name.find('.')); }

bool is_own_file_name(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos) return false;
    const auto stem = name.substr(0, dot);
    // Accepts exactly the characters that `file_stem_for` can produce, its "unknown" and "id-"
    // forms included. If one of the two is widened alone, files are written that no sweep finds.
    if (!std::all_of(stem.begin(), stem.end(), is_stem_char)) return false;
    const auto rest = name.substr(dot + 1);
    if (rest == "bin" || rest == "tmp" || rest == "json" || rest == "unreadable.bin" || is_aside_rest(rest) ||
        base::is_temp_name_of(rest, "tmp"))
        return true;
    // A mark: "<stem>.wipe", or "<stem>.<anything>.wipe" as earlier versions wrote them.
    return rest.ends_with("wipe") && (rest == "wipe" || rest.ends_with(".wipe")) &&
           rest.find_first_of("/\\") == std::string_view::npos;
}

std::optional<std::vector<fs::path>> own_files(const fs::path& folder, store::FileOps& ops) {
    // A folder that is a link (or a junction) points somewhere velto did not make: nothing in it
    // is velto's to remove.
    if (auto st = ops.status(folder, store::FollowLinks::No); st && st->kind != store::EntryKind::Directory) {
        core::base::log_warn(kTarget,
                             "dictation history: the folder is not a plain folder (a link?); nothing in it is removed");
        return std::nullopt;
    }
    // A failed status check on the folder is not final; the listing decides.
    auto entries = ops.list(folder);
    if (!entries) return std::nullopt;
    std::vector<fs::path> out;
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!core::base::is_valid_utf8(name) || !is_own_file_name(name)) continue;
        // Only plain files: never a link, never a folder.
        auto st = ops.status(entry, store::FollowLinks::No);
        // An entry whose kind cannot be found out is left out, and so is not removed.
        if (!st || st->kind != store::EntryKind::File) continue;
        out.push_back(entry);
    }
    return out;
}

// Saving, sweeping and removal all depend on the same id giving the same stem. "user_42" becomes
// "user42", "___" becomes "unknown" and "con" becomes "id-con".
std::string file_stem_for(std::string_view id) {
    std::string kept;
    for (char c : id)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
    if (kept.empty()) return "unknown";
    if (is_device_name(kept)) return "id-" + kept;
    return kept;
}

void sweep(const fs::path& folder, std::optional<std::string_view> own_group, SweepMode mode, store::FileOps& ops) {
    auto entries = own_files(folder, ops);
    if (!entries) return;
    std::vector<Group> groups;
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        const std::string_view ext = store::extension_of(name);
        // Older lists are skipped here because `load` sweeps before it has merged the person's own
        // one; removing them at this point would lose those items.
        if (mode != SweepMode::RemovePerson && ext == "json") continue;
        const std::string_view group_name = group_of(name);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == group_name; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{std::string(group_name), {}, {}});
        if (ext == "wipe")
            it->marks.push_back(entry);
        else
            it->files.push_back(entry);
    }
    for (const auto& group : groups) {
        const bool marked = !group.marks.empty();
        const bool own = own_group && group.name == *own_group;
        bool remove = false;
        // Take abc as the own group with a mark, def with a mark and ghi without one. OpenFor
        // removes all three, BeforeSave only def, and RemovePerson only abc. OpenForNobody, called
        // without an own group, removes abc and def.
        switch (mode) {
            case SweepMode::OpenFor: remove = own ? marked : true; break;
            case SweepMode::OpenForNobody: remove = marked; break;
            case SweepMode::BeforeSave: remove = own ? false : marked; break;
            case SweepMode::RemovePerson: remove = own; break;
        }
        if (!remove) continue;
        bool all_gone = true;
        std::size_t removed = 0;
        for (const auto& file : group.files) {
            // A file that is already gone counts as removed for `all_gone`, but not in the logged
            // number.
            if (auto ec = ops.remove(file); ec && !store::is_not_found(ec)) {
                core::base::log_error(kTarget, "dictation history removal: {}", store::kind_name(ec));
                all_gone = false;
            } else if (!ec) {
                ++removed;
            }
        }
        if (removed > 0)
            core::base::log_info(kTarget, "dictation history: {} file(s) of {} removed", removed,
                                 own ? "the person's own history" : "another person's history");
        // Marks go last: if the work stops halfway, the mark is still there and a later sweep goes
        // on. When a removal fails in a group that has a mark already, no new one is needed.
        if (all_gone && marked) {
            // Every mark the group had goes ("abc.x.wipe" marks the group abc as "abc.wipe" does).
            for (const auto& mark : group.marks) (void)ops.remove(mark);
        } else if (!all_gone && !marked) {
            if (auto ec = store::write_replacing(ops, folder / (group.name + ".wipe"), "", group.name + ".tmp"))
                core::base::log_error(kTarget, "dictation history: removal not marked for later: {}",
                                      store::kind_name(ec));
        }
    }
}

void remove_for(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    const std::string stem = file_stem_for(id);
    if (store::is_linked_folder(ops, folder)) {
        // The person placed the history elsewhere: only this person's own history goes through the
        // link (names of their stem, which nobody else's file bears); no sweep of others runs there,
        // since a file of the person's may bear a name of another's grammar.
        (void)store::remove_own_files(
            ops, folder,
            [&](std::string_view name) {
                // The stem must match the whole group name: for the stem "abc", "abc.bin" matches
                // and "abcd.bin" does not.
                return core::base::is_valid_utf8(name) && is_own_file_name(name) && group_of(name) == stem;
            },
            kTarget, "dictation history of a person signed out, in a linked folder", "files", store::FollowLinks::Yes);
        return;
    }
    sweep(folder, stem, SweepMode::RemovePerson, ops);
}

bool has_files_for(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    const std::string stem = file_stem_for(id);
    auto entries = ops.list(folder, store::FollowLinks::Yes);
    // A folder that does not exist holds nothing, so the answer is false; with any other listing
    // error files may remain, so it is true.
    if (!entries) return !store::is_not_found(entries.error());
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!core::base::is_valid_utf8(name)) continue;
        // Looks at the group alone and not at the ending, so "abc.txt" counts for the stem "abc"
        // as well.
        if (group_of(name) == stem) return true;
    }
    return false;
}

}  // namespace velto::core::history
