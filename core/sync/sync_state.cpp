/*
 * Turns the sync state into its stored text and back, and keeps the sorted string vectors it
 * contains. Both directions sort these vectors and drop duplicates, because the insert, erase and
 * contains helpers search by bisection and give wrong answers on unsorted input.
 */
#include "core/sync/sync_state.h"

#include <algorithm>

#include "core/base/record_write.h"
#include "core/base/strict_json.h"
#include "core/bridge/bridge.h"
#include "core/bridge/relay.h"

namespace velto::core::sync {
namespace {

void normalise(std::vector<std::string>& set) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

}  // namespace

std::string state_text(const SyncState& state) {
    // Works on a copy, so the caller's state keeps its order.
    SyncState sorted = state;
    normalise(sorted.list_pages);
    normalise(sorted.slow);
    if (sorted.walk) normalise(sorted.walk->pages);
    return base::to_json_text(sorted);
}

std::optional<SyncState> read_state(std::string_view text) {
    // A record in array form may leave out its trailing members that have defaults; they are put
    // back before the record is read (a repeated member name fails the parse already).
    auto dom = base::parse_strict(text);
    if (!dom) return std::nullopt;
    // The order of these steps matters: a two-member array first gains an empty slow list, which
    // makes it three long, and then a null walk, which makes it four.
    if (dom->is_array() && dom->size() == 2) dom->push_back(nlohmann::ordered_json::array());
    if (dom->is_array() && dom->size() == 3) dom->push_back(nullptr);
    nlohmann::ordered_json* walk = nullptr;
    if (dom->is_array() && dom->size() == 4) walk = &(*dom)[3];
    if (dom->is_object() && dom->contains("walk")) walk = &(*dom)["walk"];
    // A walk in array form with four members lacks only its locked map. A null walk is no array
    // and passes through untouched.
    if (walk && walk->is_array() && walk->size() == 4) walk->push_back(nlohmann::ordered_json::object());
    auto read = base::from_json<SyncState>(*dom);
    if (!read) return std::nullopt;
    normalise(read->list_pages);
    normalise(read->slow);
    if (read->walk) normalise(read->walk->pages);
    return std::move(*read);
}

std::optional<store::Stored> read_state_job(const store::ReadStore& store) { return store.get(kSyncStateKey); }

void save_state(bridge::Bridge& bridge, base::Runtime& runtime, const std::string& owner, const SyncState& state) {
    bridge::store_copy(bridge, runtime, std::string(kSyncStateKey), "application/json", state_text(state), owner, 200);
}

void insert_sorted(std::vector<std::string>& set, std::string_view value) {
    const auto at = std::lower_bound(set.begin(), set.end(), value);
    // lower_bound gives the first element not below the value, so inserting there keeps the order,
    // and a value already present is not added twice.
    if (at == set.end() || *at != value) set.insert(at, std::string(value));
}

void erase_sorted(std::vector<std::string>& set, std::string_view value) {
    const auto at = std::lower_bound(set.begin(), set.end(), value);
    if (at != set.end() && *at == value) set.erase(at);
}

bool contains_sorted(const std::vector<std::string>& set, std::string_view value) {
    return std::binary_search(set.begin(), set.end(), value);
}

}  // namespace velto::core::sync
