/*
 * Holds one constant table of name patterns and answers questions from it by matching paths one
 * component at a time. A lookup filters the table by place and tries each pattern in turn; the
 * removal walk asks that same lookup about each entry it finds on disk, so the table alone decides
 * what may be deleted. The matching and the example builder work purely on text, and the walk
 * reaches the disk only through the FileOps it is handed. Adding or changing an entry therefore
 * also changes what the removal takes away.
 */
#include "core/store/velto_names.h"

#include <array>

#include "core/base/log.h"

namespace velto::core::store {
namespace {

using P = NamePlace;
using K = NameKind;

// Order matters beyond folders coming first, because a lookup returns the first pattern that fits.
// "r1.partial.velto-audio" in a person's meetings folder fits "{recording}.velto-audio" before its
// own entry, and "removals.json" fits "{recording}.json" first. In both cases the two entries are
// files, so the kind comes out the same and only the returned pattern is the wider one. A new
// entry that overlaps one of the other kind would need care.
constexpr std::array kNames = {
    // The data folder's own files.
    VeltoName{P::Data, K::File, "device-id"},
    VeltoName{P::Data, K::File, "settings.json"},
    VeltoName{P::Data, K::File, "velto.log"},
    VeltoName{P::Data, K::File, "velto.old.log"},
    VeltoName{P::Data, K::File, "notes-watch.json"},
    VeltoName{P::Data, K::File, "window-state.json"},
    VeltoName{P::Data, K::File, "signed-out-by-choice"},
    // The history of dictations and their totals.
    VeltoName{P::Data, K::Folder, "dictations"},
    VeltoName{P::Data, K::File, "dictations/{stem}.bin"},
    VeltoName{P::Data, K::File, "dictations/{stem}.json"},
    VeltoName{P::Data, K::File, "dictations/{stem}.wipe"},
    VeltoName{P::Data, K::Folder, "dictation-totals"},
    VeltoName{P::Data, K::File, "dictation-totals/id-{person}.json"},
    // Meetings on this PC, a folder per person, and the outcomes set apart in it.
    VeltoName{P::Data, K::Folder, "meetings-pending"},
    VeltoName{P::Data, K::Folder, "meetings-pending/user-{person}"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.partial.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.json"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.tail"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.resume"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.recording.lock"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/{recording}.lock"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/removals.json"},
    VeltoName{P::Data, K::Folder, "meetings-pending/user-{person}/too-short"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/too-short/{recording}.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/too-short/{recording}.json"},
    VeltoName{P::Data, K::Folder, "meetings-pending/user-{person}/failed"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/failed/{recording}.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/failed/{recording}.json"},
    VeltoName{P::Data, K::Folder, "meetings-pending/user-{person}/cant-open"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/cant-open/{recording}.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/cant-open/{recording}.json"},
    VeltoName{P::Data, K::Folder, "meetings-pending/user-{person}/transcribed"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/transcribed/{recording}.velto-audio"},
    VeltoName{P::Data, K::File, "meetings-pending/user-{person}/transcribed/{recording}.json"},
    // Dictations held on this PC, a folder per person.
    VeltoName{P::Data, K::Folder, "dictations-held"},
    VeltoName{P::Data, K::Folder, "dictations-held/user-{person}"},
    VeltoName{P::Data, K::File, "dictations-held/user-{person}/{take}.velto-audio"},
    VeltoName{P::Data, K::File, "dictations-held/user-{person}/{take}.velto-retry"},
    // The web pages' offline store and the browser profile.
    VeltoName{P::Data, K::Folder, "read-store"},
    VeltoName{P::Data, K::File, "read-store/owner.bin"},
    VeltoName{P::Data, K::File, "read-store/order.bin"},
    VeltoName{P::Data, K::Folder, "EBWebView"},
    VeltoName{P::Data, K::File, "EBWebView/cookies.json"},
    // What the recorders' imports keep, a folder per person.
    VeltoName{P::Data, K::Folder, "velto-imports"},
    VeltoName{P::Data, K::Folder, "velto-imports/{tag}"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/rows.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/take-groups.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/take-groups-copy.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/take-groups-unwritten.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/leaving.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/leaving-answered.json"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/ledger.txt"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/ledger-copy.txt"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/removed.txt"},
    VeltoName{P::Data, K::Folder, "velto-imports/{tag}/audio"},
    VeltoName{P::Data, K::File, "velto-imports/{tag}/audio/{row}.velto-audio"},
    // Outside the data folder: the key and the sign-in, the running instance, the link schemes.
    VeltoName{P::Config, K::File, "sealer.key"},
    VeltoName{P::Config, K::Folder, "credentials"},
    VeltoName{P::Runtime, K::File, "instance.lock"},
    VeltoName{P::Runtime, K::File, "instance.sock"},
    VeltoName{P::Runtime, K::File, "dev-shell-address"},
    VeltoName{P::Runtime, K::File, "dev-shell-token.header"},
    VeltoName{P::DesktopFiles, K::File, "velto-{scheme}.desktop"},
};

// Whether one component is of one component of a pattern: its literal parts in order, each part in
// braces any text of at least one character.
bool component_matches(std::string_view pattern, std::string_view text) {
    // Without a brace the component must be equal to the pattern, which is also how the recursion
    // ends: "user-{person}" against "user-7" strips "user-", takes "7" and compares the empty
    // remainder with the empty remainder. "user-" alone fails, since the loop has no character to
    // take.
    const auto open = pattern.find('{');
    if (open == std::string_view::npos) return pattern == text;
    if (!text.starts_with(pattern.substr(0, open))) return false;
    const auto close = pattern.find('}', open);
    // An opening brace that is never closed makes the pattern match nothing.
    if (close == std::string_view::npos) return false;
    const std::string_view rest = pattern.substr(close + 1);
    // The loop below tries the shortest take first and goes on when the remainder fails, so text
    // that repeats the suffix still matches: for "{recording}.json" and "a.json.json", taking "a"
    // leaves ".json.json", which differs, and taking "a.json" leaves ".json", which fits.
    text.remove_prefix(open);
    // The part takes at least one character, then the rest of the pattern must match what is left.
    for (std::size_t taken = 1; taken <= text.size(); ++taken)
        if (component_matches(rest, text.substr(taken))) return true;
    return false;
}

}  // namespace

// The span views the constant table, so it stays valid for the whole run.
std::span<const VeltoName> velto_names() { return kNames; }

bool name_matches(std::string_view pattern, std::string_view relative) {
    for (;;) {
        // Both strings are cut at their next "/", so a part in braces can never reach across a
        // folder boundary. Only "/" separates; a path joined with backslashes would be seen as a
        // single component.
        const auto p_end = pattern.find('/');
        const auto r_end = relative.find('/');
        if (!component_matches(pattern.substr(0, p_end), relative.substr(0, r_end))) return false;
        // Both sides must run out at the same component. "dictations" against "dictations/7.bin"
        // agrees on the first component but is refused here, because only the path has more to
        // come; a trailing "/" on the path is refused the same way.
        if (p_end == std::string_view::npos || r_end == std::string_view::npos)
            return p_end == std::string_view::npos && r_end == std::string_view::npos;
        pattern.remove_prefix(p_end + 1);
        relative.remove_prefix(r_end + 1);
    }
}

// The entry is returned by value, and its pattern views a string literal, so the caller may keep
// it. Comparing the place first keeps equal relative names in different places apart.
std::optional<VeltoName> velto_name_of(NamePlace place, std::string_view relative) {
    for (const auto& name : kNames)
        if (name.place == place && name_matches(name.pattern, relative)) return name;
    return std::nullopt;
}

std::string example_of(std::string_view pattern, std::string (*part)(std::string_view name)) {
    std::string out;
    while (!pattern.empty()) {
        const auto open = pattern.find('{');
        // When no brace opens, `close` takes over the "not found" value, so one test covers both a
        // plain tail and an unclosed brace; either is copied as it stands.
        // "velto-{scheme}.desktop" with a function that gives "x" becomes "velto-x.desktop".
        const auto close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) {
            out += pattern;
            break;
        }
        out += pattern.substr(0, open);
        out += part(pattern.substr(open + 1, close - open - 1));
        pattern.remove_prefix(close + 1);
    }
    return out;
}

namespace {
// Walks the disk folder and its listed path in step. `relative` is extended with each entry's name
// and need not resemble `folder`, which may be reached through a link: with
// "meetings-pending/user-7", the entry "failed" is looked up as "meetings-pending/user-7/failed",
// and its contents one level deeper.
std::size_t remove_listed_files(FileOps& ops, const std::filesystem::path& folder, NamePlace place,
                                const std::string& relative) {
    auto entries = ops.list(folder, FollowLinks::Yes);
    // A folder that can't be listed counts as no files removed and does not stop the walk around
    // it.
    if (!entries) return 0;
    std::size_t removed = 0;
    for (const auto& entry : *entries) {
        const std::string inner = relative + "/" + entry.filename().string();
        const auto listed = velto_name_of(place, inner);
        if (!listed) continue;
        // Links are not followed here, unlike in the listing above, so a link among the entries is
        // not taken for the file or folder it points to.
        const auto st = ops.status(entry, FollowLinks::No);
        if (!st) continue;
        // The name and what is on disk must agree in kind: a directory called "r1.json" is left
        // alone although its name is listed as a file.
        if (listed->kind == NameKind::File && st->kind == EntryKind::File) {
            // An empty error code means the file went; one that couldn't be deleted is just not
            // counted. Removed folders never add to the number.
            if (!ops.remove(entry)) ++removed;
        } else if (listed->kind == NameKind::Folder && st->kind == EntryKind::Directory) {
            removed += remove_listed_files(ops, entry, place, inner);
            (void)ops.remove(entry);  // only once nothing else is left in it
        }
    }
    return removed;
}
}  // namespace

// `relative` has to be the folder's path as the table spells it, such as
// "meetings-pending/user-7"; with another prefix no entry would match and nothing would be
// removed. The folder itself is not deleted, and the log line is written even when the count is 0.
std::size_t remove_listed_in(FileOps& ops, const std::filesystem::path& folder, NamePlace place,
                             const std::string& relative, std::string_view log_target, std::string_view what) {
    const std::size_t removed = remove_listed_files(ops, folder, place, relative);
    base::log_info(log_target, "{}: removed {} files of velto's in a linked folder; the rest of it stays", what,
                   removed);
    return removed;
}

}  // namespace velto::core::store
