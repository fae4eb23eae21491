#pragma once
// Removing what this PC holds of an account the service reports as gone, step by step: the read
// store of the web interface, the dictation history and totals, the account's settings entries, the
// notes watch and the take kept in memory, the held dictations, and the meeting recordings. Each
// step runs under the removal lock and begins by checking that the account's mark is still in force
// and that its person is not the one signed in now; otherwise the call stops, and what earlier
// steps removed stays removed. The mark is finished only when a call at least 30 s after everything
// was first found gone still finds it all gone.
//
// Blocking (file work): called on the blocking pool by the removal pass, which holds the lock of
// the removal state for the whole call.
#include <chrono>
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

#include "app/session/account_gone.h"
#include "app/session/web_profile_gate.h"
#include "core/base/runtime.h"
#include "core/history/history.h"
#include "core/settings/shared.h"
#include "core/store/read_store.h"

namespace velto::app::session {

inline constexpr std::chrono::seconds kRemovalSettles{30};

// What lasts from pass to pass, behind `mu`.
struct RemovalState {
    std::mutex mu;
    // When a call first found all of the account's local data gone.
    std::map<std::string, core::base::Clock::steady_time> done_since;
    // Accounts for which a clear of the web profile was asked for here.
    std::set<std::string> web_clear;
};

// The parts a clean-up works on; references, nothing owned.
struct CleanContext {
    std::filesystem::path data_folder;
    // The meeting recordings' folder (one folder per owner in it).
    std::filesystem::path recordings_folder;
    std::filesystem::path settings_path;
    core::store::ReadStore* read_store = nullptr;
    WebProfileGate* web_profile_gate = nullptr;
    // The dictation history; its own lock is the history lock.
    std::function<void(const std::function<void(core::history::History&)>&)> with_history;
    core::settings::SharedSettings* settings = nullptr;
    // The dictation totals' folder, and the removal of an account's totals (those loaded in memory
    // and their file).
    std::filesystem::path totals_folder;
    std::function<void(std::string_view id)> remove_totals;
    RemovalQueue* queue = nullptr;
    // The id of the person signed in now; none for nobody.
    std::function<std::optional<std::string>()> signed_in;
    // A meeting is being recorded now.
    std::function<bool()> meeting_running;
    // Forgets the take kept in memory when it is the account's.
    std::function<void(std::string_view id)> forget_kept_take;
    // The recording ids of the stopped meetings held in memory for the owner (under their lock).
    std::function<std::vector<std::string>(std::string_view owner)> held_recordings;
    // Drops a held recording unless its save is under way; true when an entry was removed.
    std::function<bool(std::string_view recording_id)> drop_held_recording;
};

struct CleanOutcome {
    bool meetings_changed = false;
    bool mark_finished = false;
};

CleanOutcome clean_account(RemovalState& removal, const CleanContext& ctx, GoneAccounts& gone, std::string_view id,
                           bool came_from_queue, core::base::Clock::steady_time now);

// The folder that gone accounts' recordings are moved into before they are deleted.
std::filesystem::path gone_recordings_folder(const std::filesystem::path& recordings_folder);

}  // namespace velto::app::session
