/*
 * Keeps one person's dictation totals in memory and on disk, and works out the local UTC offset
 * that each count carries. A count or a question goes through load_locked, which fills the memory
 * from the file or the given history when the person or data folder changes; a count then goes on
 * to save_locked. owner_, totals_, unread_ and waiting_ change together under mu_. The free
 * functions at the end take the history lock first and then reach the one shared object.
 */
#include "app/totals/totals.h"

#include <ctime>

#include "core/base/log.h"

namespace velto::app::totals {
namespace fs = std::filesystem;
namespace dt = core::dictation_totals;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::totals";

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so a leap day falls at its end and January and February
    // belong to the year before. For 1970-01-01 that gives year 1969, era 4, day 135080 of the
    // era, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Division in C++ cuts toward zero, so a negative inexact quotient is lowered by one: -293 / 15
// gives -19, here -20.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::int32_t offset_from(std::int64_t local_minutes, std::uint64_t utc_ms) {
    const auto utc_minutes = static_cast<std::int64_t>(utc_ms / 60'000);
    // Adding 7 before the floor rounds to the nearest quarter hour, so a minute lost to cut-off
    // seconds does no harm: 329 becomes 336 / 15 = 22, hence 330, and -300 stays -300.
    const std::int64_t offset = floor_div(local_minutes - utc_minutes + 7, 15) * 15;
    if (offset > 960 || offset < -960) return 0;
    return static_cast<std::int32_t>(offset);
}

std::int32_t utc_offset_minutes(const core::base::Clock& clock) {
    // One reading of the clock serves both sides, so the difference cannot pick up time that
    // passed between two readings.
    const auto now = clock.system_now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return 0;
    const std::int64_t local_minutes =
        days_from_civil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday)) *
            1440 +
        local.tm_hour * 60 + local.tm_min;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return offset_from(local_minutes, ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

fs::path totals_folder(const fs::path& data_folder) { return data_folder / "dictation-totals"; }

std::optional<std::string> LoadedTotals::owner() const {
    std::lock_guard lk(mu_);
    return owner_;
}

void LoadedTotals::load_locked(const fs::path& data_folder, std::string_view id,
                               const std::vector<core::history::HistoryItem>& seed, std::int32_t offset) {
    // With the same person and folder the memory stands and the seed is ignored.
    if (owner_ && *owner_ == id && owner_folder_ == data_folder) return;
    auto read = dt::read_or_seed(dt::file_for(totals_folder(data_folder), id), seed, offset, ops_);
    core::base::log_info(kTarget, "dictation totals: {}", dt::source_name(read.source));
    owner_ = std::string(id);
    owner_folder_ = data_folder;
    totals_ = std::move(read.totals);
    unread_ = read.unreadable;
    waiting_.clear();
}

void LoadedTotals::save_locked(const fs::path& path) {
    if (unread_) {
        // The file still holds totals that were never read: read it again before writing.
        dt::FileRead read = dt::read_file(path, ops_);
        switch (read.kind) {
            case dt::FileRead::Kind::Unreadable:
                core::base::log_warn(kTarget, "dictation totals not saved: {}", core::store::kind_name(read.error));
                return;
            case dt::FileRead::Kind::Parsed:
                if (read.totals.seeded) {
                    // Each waiting dictation is added with the offset it was counted under, not
                    // the present one.
                    for (const auto& [item, offset] : waiting_) read.totals.count(item, offset);
                    totals_ = std::move(read.totals);
                }
                break;
            case dt::FileRead::Kind::Damaged: dt::move_aside(path, ops_); break;
            case dt::FileRead::Kind::Missing: break;
        }
        // Otherwise the totals in memory (seeded from the history, which holds the waiting
        // dictations) are what a fresh read would have given.
        unread_ = false;
        waiting_.clear();
    }
    // A failed save is only logged; the memory keeps the count, and the next count writes the
    // totals whole again.
    if (auto ec = dt::save(path, totals_, ops_))
        core::base::log_warn(kTarget, "dictation totals not saved: {}", core::store::kind_name(ec));
}

void LoadedTotals::count_dictation(const fs::path& data_folder, std::string_view id,
                                   const std::vector<core::history::HistoryItem>& history_items,
                                   const core::history::HistoryItem& item) {
    const std::int32_t offset = utc_offset_minutes(clock_);
    if (history_items.empty() || history_items.front() != item) return;
    std::lock_guard lk(mu_);
    // The newest item is left out of the seed because count adds it just after: a load that seeds
    // from a history of three takes two, and the count makes three, not four.
    const std::vector<core::history::HistoryItem> seed(history_items.begin() + 1, history_items.end());
    load_locked(data_folder, id, seed, offset);
    totals_.count(item, offset);
    if (unread_) waiting_.emplace_back(item, offset);
    save_locked(dt::file_for(totals_folder(data_folder), id));
}

dt::Totals LoadedTotals::totals_for(const fs::path& data_folder, std::string_view id,
                                    const std::vector<core::history::HistoryItem>& history_items) {
    std::lock_guard lk(mu_);
    load_locked(data_folder, id, history_items, utc_offset_minutes(clock_));
    return totals_;
}

std::uint64_t LoadedTotals::dictations_of(const fs::path& data_folder, std::string_view id,
                                          const std::vector<core::history::HistoryItem>& history_items) {
    return totals_for(data_folder, id, history_items).dictations;
}

void LoadedTotals::remove(const fs::path& data_folder, std::string_view id) {
    std::lock_guard lk(mu_);
    // The memory is cleared only for the loaded person, but the files go either way. With owner_
    // empty the next call loads afresh.
    if (owner_ && *owner_ == id && owner_folder_ == data_folder) {
        owner_.reset();
        totals_ = {};
        unread_ = false;
        waiting_.clear();
    }
    dt::remove_files(dt::file_for(totals_folder(data_folder), id), ops_);
}

LoadedTotals& loaded_totals() {
    static LoadedTotals totals;
    return totals;
}

std::uint64_t totals_of(state::AppState& app, std::string_view id) {
    return app.history->with([&](core::history::History& history) {
        return loaded_totals().dictations_of(app.data_folder, id, history.items());
    });
}

std::optional<dt::Totals> dictation_totals(state::AppState& app) {
    const auto person = app.session->signed_in_user();
    if (!person) return std::nullopt;
    return app.history->with([&](core::history::History& history) {
        return loaded_totals().totals_for(app.data_folder, person->id, history.items());
    });
}

std::string dictation_totals_answer(const std::optional<dt::Totals>& totals) {
    return totals ? dt::to_json(*totals) : "null";
}

}  // namespace velto::app::totals
