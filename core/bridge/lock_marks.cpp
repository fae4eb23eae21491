#include "core/bridge/lock_marks.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/json_body.h"

namespace velto::core::bridge {
namespace {

constexpr std::string_view kActionItemsPath = "/v1/action-items";
constexpr std::string_view kTodayPath = "/v1/me/today";

// The body parsed when the key's path part is `path` and the body is an object with the array
// `array`; the array is then reachable through the returned root.
std::optional<nlohmann::json> list_body(std::string_view key, std::string_view body, std::string_view path,
                                        std::string_view array) {
    if (key_path(key) != path) return std::nullopt;
    auto root = parse_body(body);
    if (!root || !root->is_object()) return std::nullopt;
    auto it = root->find(array);
    if (it == root->end() || !it->is_array()) return std::nullopt;
    return root;
}

const LockEntry* entry_for(const std::vector<LockEntry>& entries, std::string_view id) {
    for (const auto& e : entries) {
        if (ids_match(e.id, id)) return &e;
    }
    return nullptr;
}

bool any_matches(const std::vector<std::string>& ids, std::string_view id) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& x) { return ids_match(x, id); });
}

}  // namespace

bool ids_match(std::string_view a, std::string_view b) { return base::equals_ignore_ascii_case(a, b); }

bool is_note_locked_answer(std::uint16_t status, std::string_view body) {
    if (status != 403) return false;
    auto root = parse_body(body);
    return root && string_member(*root, "error") == kLockedError;
}

std::optional<nlohmann::json> lock_of_item(const nlohmann::json& item) {
    const auto* locked = member(item, "locked");
    if (locked && locked->is_object() && string_member(*locked, "reason") == "free_history") return *locked;
    return std::nullopt;
}

std::vector<std::string> unlocked_item_ids(const nlohmann::json& items) {
    std::vector<std::string> ids;
    if (!items.is_array()) return ids;
    for (const auto& item : items) {
        if (!item.is_object() || lock_of_item(item)) continue;
        if (auto id = string_member(item, "id")) ids.push_back(std::move(*id));
    }
    return ids;
}

std::vector<std::string> readable_note_ids(std::string_view method, std::string_view path, std::uint16_t status,
                                           std::string_view body) {
    if (method != "GET" || status < 200 || status > 299) return {};
    if (auto id = note_id_of_path(path)) {
        std::string_view rest = path;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        std::vector<std::string_view> segments;
        for (std::size_t start = 0;;) {
            const std::size_t slash = rest.find('/', start);
            segments.push_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        const std::size_t left = segments.size() - 3;
        if (left == 0) return {*id};
        const auto last = segments.back();
        if (left == 1 && (last == "detail" || last == "summary" || last == "transcript")) return {*id};
        return {};
    }
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed != kNotesListPath) return {};
    auto root = parse_body(body);
    if (!root) return {};
    const auto* items = member(*root, "items");
    return items ? unlocked_item_ids(*items) : std::vector<std::string>{};
}

std::string locked_answer_body(const nlohmann::json& lock) {
    return write_compact(nlohmann::json{{"error", kLockedError}, {"locked", lock}});
}

std::optional<std::string> mark_locked_in_list(std::string_view key, std::string_view body,
                                               const std::vector<LockEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    auto root = list_body(key, body, kNotesListPath, "items");
    if (!root) return std::nullopt;
    bool changed = false;
    for (auto& item : (*root)["items"]) {
        const auto id = string_member(item, "id");
        if (!id) continue;
        const LockEntry* entry = entry_for(entries, *id);
        if (!entry) continue;
        auto it = item.find("locked");
        if (it != item.end() && *it == entry->lock) continue;
        item["locked"] = entry->lock;
        changed = true;
    }
    if (!changed) return std::nullopt;
    return write_compact(*root);
}

std::optional<std::string> blank_locked_action_items(std::string_view key, std::string_view body,
                                                     const std::vector<LockEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    auto root = list_body(key, body, kActionItemsPath, "items");
    if (!root) return std::nullopt;
    bool changed = false;
    for (auto& item : (*root)["items"]) {
        const auto note = string_member(item, "recordingId");
        if (!note) continue;
        const LockEntry* entry = entry_for(entries, *note);
        if (!entry) continue;
        const nlohmann::json before = item;
        item.erase("drafts");
        item.erase("translations");
        item["title"] = "";
        item["ownerName"] = nullptr;
        item["locked"] = entry->lock;
        if (item != before) changed = true;
    }
    if (!changed) return std::nullopt;
    return write_compact(*root);
}

std::optional<std::string> drop_followups_of_locked(std::string_view key, std::string_view body,
                                                    const std::set<std::string>& action_item_ids) {
    if (action_item_ids.empty()) return std::nullopt;
    auto root = list_body(key, body, kTodayPath, "followups");
    if (!root) return std::nullopt;
    auto& array = (*root)["followups"].get_ref<nlohmann::json::array_t&>();
    const std::size_t before = array.size();
    std::erase_if(array, [&](const nlohmann::json& item) {
        const auto id = string_member(item, "id");
        return id && action_item_ids.contains(*id);
    });
    if (array.size() == before) return std::nullopt;
    return write_compact(*root);
}

std::optional<std::string> clear_lock_marks_in_list(std::string_view key, std::string_view body,
                                                    const std::vector<std::string>& note_ids) {
    auto root = list_body(key, body, kNotesListPath, "items");
    if (!root) return std::nullopt;
    bool changed = false;
    for (auto& item : (*root)["items"]) {
        const auto id = string_member(item, "id");
        if (!id || !any_matches(note_ids, *id)) continue;
        if (item.erase("locked") > 0) changed = true;
    }
    if (!changed) return std::nullopt;
    return write_compact(*root);
}

std::vector<std::string> action_item_ids_of_notes(std::string_view key, std::string_view body,
                                                  const std::vector<std::string>& note_ids) {
    std::vector<std::string> ids;
    auto root = list_body(key, body, kActionItemsPath, "items");
    if (!root) return ids;
    for (const auto& item : (*root)["items"]) {
        const auto note = string_member(item, "recordingId");
        if (!note || !any_matches(note_ids, *note)) continue;
        if (auto id = string_member(item, "id")) ids.push_back(std::move(*id));
    }
    return ids;
}

}  // namespace velto::core::bridge
