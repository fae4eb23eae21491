#include "core/bridge/offline_copies.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/copy_walkers.h"
#include "core/bridge/json_body.h"

namespace velto::core::bridge {

bool store_is_for(const store::ReadStore& store, std::string_view owner) {
    const auto current = store.owner();
    return current && *current == owner;
}

bool is_worth_copying(std::string_view path, std::optional<std::string_view> content_type, std::string_view body) {
    if (!content_type) return false;
    if (base::ascii_lower(*content_type).find("json") == std::string::npos) return false;
    auto root = parse_body(body);
    if (!root) return false;
    const auto s = path_segments(path);
    if (s.size() == 2 && s[0] == "v1" && (s[1] == "action-items" || s[1] == "recordings")) {
        const auto* items = member(*root, "items");
        return items && items->is_array();
    }
    return root->is_object() || root->is_array();
}

bool store_copy_task(store::ReadStore& store, std::string_view owner, store::Stored record) {
    return store.put(owner, std::move(record));
}

namespace {

// A copy read back is trusted only when it reads as the copies that are kept (one JSON value within
// the nesting limit); any other (damaged, or kept before that limit) is set aside: removed, so that
// neither this answer nor a later walk of the copies meets it again.
std::optional<store::Stored> trusted_copy(store::ReadStore& store, std::optional<store::Stored> found) {
    if (!found || parse_body(found->body)) return found;
    if (auto ec = store.remove(found->key))
        base::log_warn(kBridgeLog, "offline copy: a copy that does not read could not be set aside ({})", ec.message());
    else
        base::log_warn(kBridgeLog, "offline copy: a copy that does not read was set aside");
    return std::nullopt;
}

}  // namespace

std::optional<store::Stored> read_copy_task(store::ReadStore& store, std::string_view key) {
    if (auto found = trusted_copy(store, store.get(key))) return found;
    if (auto shorter = fallback_key(key)) return trusted_copy(store, store.get(*shorter));
    return std::nullopt;
}

std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<std::string> forget_notes_task(store::ReadStore& store, const std::vector<std::string>& note_ids) {
    const auto owner = store.owner();
    DropCopiesWalk walk;
    store.for_each([&](store::Stored record) { drop_copies_walker(note_ids, walk, std::move(record)); });
    std::vector<std::string> not_done;
    for (const auto& removal : walk.removals) {
        if (auto ec = store.remove(removal.key)) {
            base::log_warn(kBridgeLog, "offline copy: a file could not be removed ({}); tried again later",
                           ec.message());
            not_done.push_back(removal.note_id);
        }
    }
    for (auto& rewrite : walk.rewrites) {
        if (!owner || !store.put(*owner, std::move(rewrite.record))) {
            not_done.insert(not_done.end(), rewrite.removed_notes.begin(), rewrite.removed_notes.end());
        }
    }
    return sorted_unique(std::move(not_done));
}

}  // namespace velto::core::bridge
