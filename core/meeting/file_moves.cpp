/*
 * Moves a recording's files between its folder and an outcome folder as one group, so that they
 * end up together on one side. Both directions list the files present, refuse if the destination
 * has one of those names, and then move them one by one, undoing the finished moves when one
 * fails. Single moves go through move_file, which does not overwrite a taken name. An undo can
 * fail as well; that is logged, and the group then stays split.
 */
#include "core/meeting/file_moves.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/meeting/lists.h"
#include "core/sealed_audio/repair.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";
constexpr std::uint64_t kShortestWav = 32'044;

std::string name_of(std::string_view id, std::string_view suffix) { return std::string(id) + std::string(suffix); }

// The names present in `from`, in the given order.
template <std::size_t N>
std::vector<std::string> present(store::FileOps& ops, const fs::path& from, std::string_view id,
                                 const std::array<std::string_view, N>& suffixes) {
    std::vector<std::string> names;
    // Absent files are left out, so a recording with only some of the kinds still moves, and one
    // with none gives an empty list, for which move_all returns true.
    for (auto suffix : suffixes)
        if (auto name = name_of(id, suffix); store::exists(ops, from / name)) names.push_back(std::move(name));
    return names;
}

// Moves the names from one folder to the other; on the first failure (logged by `failed`) moves
// back what moved, the last first (each that cannot go back logged by `stuck`). True when all moved.
template <typename Failed, typename Stuck>
bool move_all(store::FileOps& ops, const fs::path& from, const fs::path& to, const std::vector<std::string>& names,
              Failed&& failed, Stuck&& stuck) {
    std::vector<std::string> moved;
    for (const auto& name : names) {
        if (auto ec = move_file(from / name, to / name, ops)) {
            failed(name, ec);
            // Undone in reverse, so the files still moved at any point are the first ones of the
            // list. A file that cannot go back does not stop the others.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                if (auto back = move_file(to / *it, from / *it, ops)) stuck(*it, back);
            return false;
        }
        moved.push_back(name);
    }
    return true;
}

}  // namespace

// Links the new name first and removes the old one after, so the file has a name at every moment
// and a taken target makes the link fail. If the old name cannot be removed, the new one is taken
// away again and the error returned, leaving the file where it was.
std::error_code move_file(const fs::path& from, const fs::path& to, store::FileOps& ops) {
    const std::error_code linked = ops.link(from, to);
    if (!linked) {
        const std::error_code gone = ops.remove(from);
        if (!gone) return {};
        if (auto again = ops.remove(to))
            base::log_error(kTarget,
                            "move: a file could not let go of its old name ({}), and its new one stays too: {}",
                            gone.message(), again.message());
        return gone;
    }
    if (linked == std::errc::file_exists) return linked;
    // No links here (another volume, a file system without them): a rename that refuses a taken name.
    if (store::exists(ops, to)) return std::make_error_code(std::errc::file_exists);
    return ops.rename_no_replace(from, to);
}

bool move_back_from_aside(const fs::path& aside, const fs::path& folder, std::string_view id, store::FileOps& ops) {
    constexpr std::array<std::string_view, 4> kOrder{kFinishedAudio, kPartialAudio, kRecordFile, kTailFile};
    const auto names = present(ops, aside, id, kOrder);
    // Checked for the whole list before the first move, so a clash leaves both folders as they
    // were.
    for (const auto& name : names)
        if (store::exists(ops, folder / name)) {
            base::log_error(kTarget, "meeting {}: its folder has files of that name already; it stays aside", id);
            return false;
        }
    return move_all(
        ops, aside, folder, names,
        [&](const std::string& name, const std::error_code& ec) {
            base::log_error(kTarget, "meeting {}: could not move {} back: {}; it stays aside, whole", id, name,
                            ec.message());
        },
        [&](const std::string& name, const std::error_code& ec) {
            base::log_error(kTarget, "meeting {}: {} could not go back aside and stays in its folder: {}", id, name,
                            ec.message());
        });
}

bool move_to_outcome(const fs::path& folder, std::string_view id, std::string_view outcome, store::FileOps& ops) {
    // These two steps are not undone: when a later step returns false the files stay in the
    // folder, but the set-aside entry has been dropped and removal of the resume file already
    // tried.
    forget_set_aside(id);
    (void)ops.remove(folder / name_of(id, kResumeFile));
    const fs::path target = folder / outcome;
    if (auto ec = ops.create_directories(target)) {
        base::log_error(kTarget, "meeting {}: cannot create {}/: {}", id, outcome, ec.message());
        return false;
    }
    // What a repair kept of the audio files travels in the tail file, which moves with them.
    const fs::path tail = folder / name_of(id, kTailFile);
    for (auto suffix : {kFinishedAudio, kPartialAudio})
        if (auto handed = sealed_audio::apply_tail_pending(folder / name_of(id, suffix), tail); !handed) {
            base::log_warn(kTarget,
                           "meeting {}: what a repair kept does not reach its tail yet; it stays where it is: {}", id,
                           handed.error().text);
            return false;
        }
    constexpr std::array<std::string_view, 4> kOrder{kFinishedAudio, kRecordFile, kPartialAudio, kTailFile};
    // Listed only after the hand-over above, so that a tail file present by then moves along with
    // its audio.
    const auto names = present(ops, folder, id, kOrder);
    bool taken = false;
    for (const auto& name : names)
        if (store::exists(ops, target / name)) {
            base::log_error(kTarget, "meeting {}: {}/ has a {} already; this one stays where it is", id, outcome, name);
            taken = true;
        }
    // The loop runs to its end first, so each clashing name is logged, and nothing has moved yet.
    if (taken) return false;
    return move_all(
        ops, folder, target, names,
        [&](const std::string& name, const std::error_code& ec) {
            base::log_error(kTarget, "meeting {}: cannot move {} aside: {}", id, name, ec.message());
        },
        [&](const std::string& name, const std::error_code& ec) {
            base::log_error(kTarget, "meeting {}: {} could not come back from {}/ and stays there: {}", id, name,
                            outcome, ec.message());
        });
}

// Below the limit, only names ending in "-rest" or in "-part" and digits are still sent: at 32,043
// bytes "a-part2" is kept, while "a", "a-part" and "a-part2b" are too short. A name that begins
// with its last "-part" has no id before it and counts as an ordinary one.
bool too_short_to_send(std::string_view name, std::uint64_t wav_size) {
    if (wav_size >= kShortestWav) return false;
    if (name.ends_with("-rest")) return false;
    const auto at = name.rfind("-part");
    if (at == std::string_view::npos || at == 0) return true;
    // 5 is the length of "-part".
    const auto digits = name.substr(at + 5);
    const bool part = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    return !part;
}

}  // namespace velto::core::meeting
