#pragma once
// Readings and rewrites of stored answers for notes locked by the free plan's history limit: the
// tests on answers and list items, and the JSON rewrites that mark notes locked in a stored notes
// list, blank the action items of locked notes, drop their follow-ups from the day list, and clear
// the marks again. Each rewrite works only on its own path part, gives the new body (compact,
// members sorted) when it changed something and nothing otherwise; a body of another shape is left
// alone. Note ids "match" when equal with ASCII letters compared without case. Pure functions.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::core::bridge {

// One note to lock: its id as the request path spelt it, and the lock object to keep with it.
struct LockEntry {
    std::string id;
    nlohmann::json lock;
};

inline constexpr std::string_view kLockedError = "note_locked_free_history";

// 403 with a JSON object whose "error" is "note_locked_free_history".
bool is_note_locked_answer(std::uint16_t status, std::string_view body);

// The item's "locked" object when its "reason" is "free_history".
std::optional<nlohmann::json> lock_of_item(const nlohmann::json& item);

// In item order, the string ids of the object items that are not locked.
std::vector<std::string> unlocked_item_ids(const nlohmann::json& items);

// The notes a successful GET shows readable: the note of a note path (alone or with its detail,
// summary or transcript), or the unlocked items of the notes list.
std::vector<std::string> readable_note_ids(std::string_view method, std::string_view path, std::uint16_t status,
                                           std::string_view body);

// The body of the stored answer that stands in for a locked note.
std::string locked_answer_body(const nlohmann::json& lock);

bool ids_match(std::string_view a, std::string_view b);

// "/v1/recordings" items: each matching item's "locked" set to its entry's lock.
std::optional<std::string> mark_locked_in_list(std::string_view key, std::string_view body,
                                               const std::vector<LockEntry>& entries);
// "/v1/action-items" items of matching notes: no "drafts" or "translations", empty "title", null
// "ownerName" and the entry's lock as "locked".
std::optional<std::string> blank_locked_action_items(std::string_view key, std::string_view body,
                                                     const std::vector<LockEntry>& entries);
// "/v1/me/today": the "followups" whose string "id" is one of the action items (byte for byte).
std::optional<std::string> drop_followups_of_locked(std::string_view key, std::string_view body,
                                                    const std::set<std::string>& action_item_ids);
// "/v1/recordings" items of matching notes lose "locked".
std::optional<std::string> clear_lock_marks_in_list(std::string_view key, std::string_view body,
                                                    const std::vector<std::string>& note_ids);
// "/v1/action-items": the string ids of the items whose "recordingId" matches one of the notes.
std::vector<std::string> action_item_ids_of_notes(std::string_view key, std::string_view body,
                                                  const std::vector<std::string>& note_ids);

}  // namespace velto::core::bridge
