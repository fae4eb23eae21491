/*
 * Chooses the rows to read in three steps: rows that must be read go straight into the result,
 * aged ones are sorted and capped, and slow ones are moved to the back. The slow list must be
 * sorted, as it is searched by bisection.
 */
#include "core/sync/plan.h"

#include <algorithm>

#include "core/sync/detail_copies.h"

namespace velto::core::sync {

std::vector<ListedRow> plan_fetches(const std::vector<ListedRow>& rows, const SyncState& state,
                                    const SyncConfig& config, const std::set<std::string, std::less<>>& with_copy) {
    std::vector<ListedRow> due;
    struct Candidate {
        std::uint64_t key;
        const ListedRow* row;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto known = state.notes.find(row.id);
        if (known == state.notes.end() || known->second.row != row.digest || !has_detail_copy(with_copy, row.id)) {
            due.push_back(row);
            continue;
        }
        const std::uint64_t read_at = known->second.read_at_ms;
        // A read time in the future gets key 0 and so sorts first; subtracting it below would
        // wrap.
        if (read_at > config.now_ms) {
            candidates.push_back({0, &row});
            continue;
        }
        // With the defaults, the row at index 49 is due at an age of exactly one hour, the row at
        // index 50 only at six.
        const std::uint64_t limit = i < config.recent_count ? config.recent_refresh_ms : config.older_refresh_ms;
        if (config.now_ms - read_at >= limit) candidates.push_back({read_at, &row});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < candidates.size() && i < config.refresh_per_pass; ++i)
        due.push_back(*candidates[i].row);
    std::stable_partition(due.begin(), due.end(),
                          [&](const ListedRow& row) { return !contains_sorted(state.slow, row.id); });
    return due;
}

}  // namespace velto::core::sync
