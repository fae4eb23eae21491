#pragma once
// Which of the listed notes a sync pass reads, and in which order: every new, changed or missing
// note in list order, then at most a pass's share of the unchanged notes that are due for a refresh
// (the longest unread first; the first notes of the list sooner than the rest), and the notes that
// were slow to answer after all others. Pure.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/sync_state.h"

namespace velto::core::sync {

// What the task hands to one pass.
struct SyncConfig {
    // The language of the interface texts, sent as accept-language.
    std::optional<std::string> language;
    // The wait before every request.
    std::chrono::milliseconds pause{500};
    // The first notes of the list count as recent.
    std::size_t recent_count = 50;
    // Age after which a recent note is read again, and any other note.
    std::uint64_t recent_refresh_ms = 3'600'000;
    std::uint64_t older_refresh_ms = 21'600'000;
    // The most notes read again for their age alone in one pass.
    std::size_t refresh_per_pass = 20;
    // The pass's one clock reading, ms since 1970.
    std::uint64_t now_ms = 0;
};

// One note as the list showed it: its id and the digest of its list entry.
struct ListedRow {
    std::string id;
    std::string digest;
    bool operator==(const ListedRow&) const = default;
};

// The rows to read, in reading order. `with_copy` holds the ids whose detail copy the read store has.
std::vector<ListedRow> plan_fetches(const std::vector<ListedRow>& rows, const SyncState& state,
                                    const SyncConfig& config, const std::set<std::string, std::less<>>& with_copy);

}  // namespace velto::core::sync
