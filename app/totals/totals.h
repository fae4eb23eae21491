#pragma once
// The dictation totals of the signed-in person, loaded in memory one person at a time: counted
// after every dictation that went into that person's history, saved after each count, answered to
// the interface (`dictation_totals`) and to the sign-out question, removed at sign-out and when an
// account is gone. The local offset from UTC that decides a dictation's day is computed here.
//
// The loaded totals sit behind their own lock, the totals lock, always taken after the history
// lock. Totals whose file exists but could not be read are counted in memory and never written
// over that file: the counts wait until it reads again and are then added to what it holds.
// File work is short and runs on the calling thread.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history.h"

namespace velto::app::totals {

// Minutes east of UTC, a multiple of 15 within ±960 (else 0), from the local wall clock.
std::int32_t utc_offset_minutes(const core::base::Clock& clock = core::base::system_clock());
// The same from two readings: local wall-clock minutes since 1970-01-01 00:00 and UTC ms since 1970.
std::int32_t offset_from(std::int64_t local_minutes, std::uint64_t utc_ms);

class LoadedTotals {
public:
    explicit LoadedTotals(core::store::FileOps& ops = core::store::real_file_ops(),
                          const core::base::Clock& clock = core::base::system_clock())
        : ops_(ops), clock_(clock) {}

    // Counts one kept dictation when it is the newest item of the person's history (after the
    // add, newest first), then saves. The caller holds the history lock.
    void count_dictation(const std::filesystem::path& data_folder, std::string_view id,
                         const std::vector<core::history::HistoryItem>& history_items,
                         const core::history::HistoryItem& item);
    // The person's number of dictations, loading their totals when needed (seeded from the whole
    // history). The caller holds the history lock.
    std::uint64_t dictations_of(const std::filesystem::path& data_folder, std::string_view id,
                                const std::vector<core::history::HistoryItem>& history_items);
    // A copy of the person's totals, loading them when needed. The caller holds the history lock.
    core::dictation_totals::Totals totals_for(const std::filesystem::path& data_folder, std::string_view id,
                                              const std::vector<core::history::HistoryItem>& history_items);
    // Forgets the person's totals when they are the loaded ones and removes their files.
    void remove(const std::filesystem::path& data_folder, std::string_view id);

    std::optional<std::string> owner() const;

private:
    // Makes sure the loaded totals are this person's; the totals lock is held.
    void load_locked(const std::filesystem::path& data_folder, std::string_view id,
                     const std::vector<core::history::HistoryItem>& seed, std::int32_t offset);
    void save_locked(const std::filesystem::path& path);

    core::store::FileOps& ops_;
    const core::base::Clock& clock_;
    mutable std::mutex mu_;
    std::optional<std::string> owner_;
    std::filesystem::path owner_folder_;  // the data folder the owner's totals were read from
    core::dictation_totals::Totals totals_;
    // Set while the person's file is there but could not be read: the dictations counted since
    // wait here to be added to what it holds.
    bool unread_ = false;
    std::vector<std::pair<core::history::HistoryItem, std::int32_t>> waiting_;
};

// The process's loaded totals.
LoadedTotals& loaded_totals();

std::filesystem::path totals_folder(const std::filesystem::path& data_folder);

// Body of the sign-out question: the signed-in person's dictations.
std::uint64_t totals_of(state::AppState& app, std::string_view id);
// Body of the `dictation_totals` command: nothing when nobody is signed in.
std::optional<core::dictation_totals::Totals> dictation_totals(state::AppState& app);
// The command's answer: JSON null, or the totals as in their file.
std::string dictation_totals_answer(const std::optional<core::dictation_totals::Totals>& totals);

}  // namespace velto::app::totals
