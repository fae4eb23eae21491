#pragma once
// Offline copies of service answers are filed in the read store under the request's read key: the
// URL path as sent, "?" and the query when there is one, then "|" and the value of each of the
// workspace and organisation headers the request carries. This module makes those keys and holds
// the small readings of keys and answers that keeping the copies right needs: which paths are
// copied, the note a path or key belongs to, whether an answer says a note is gone, the lock object
// of a locked note, and taking notes out of a stored notes list. Pure functions; no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include "core/bridge/relay_tests.h"

namespace velto::core::bridge {

inline constexpr std::string_view kWorkspaceHeader = "x-mirt-workspace-id";
inline constexpr std::string_view kOrganizationHeader = "x-mirt-organization-id";
inline constexpr std::string_view kNotesListPath = "/v1/recordings";
inline constexpr std::string_view kNotePathPrefix = "/v1/recordings/";

// The value of the first header of that name (ASCII case ignored).
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// The read key of a request.
std::string read_key(const boost::urls::url_view& url, const HeaderList& headers);

// The key up to its first "|" or "?" (the whole key when it has neither).
std::string_view key_path(std::string_view key);

// The path split at "/" after "/" was stripped from both ends.
std::vector<std::string_view> path_segments(std::string_view path);

// Whether GET answers of the path may be kept as offline copies (the search path never is).
bool is_copied_path(std::string_view path);

// For a note key with a "|" part, the key cut at its first "|"; otherwise nothing.
std::optional<std::string> fallback_key(std::string_view key);

// 36 characters: hexadecimal digits of either case with "-" at 8, 13, 18 and 23.
bool is_note_id(std::string_view text);

// Whether the key is a copy of the note or of one of its parts (ASCII case ignored).
bool key_is_of_note(std::string_view key, std::string_view note_id);

// The note id of "/v1/notes/<id>" or "/v1/recordings/<id>", more segments allowed after it.
std::optional<std::string> note_id_of_path(std::string_view path);

// For a stored notes list (path part "/v1/recordings"), the body without the items whose string
// "id" equals one of the ids; nothing when nothing was removed or the body is no such list.
std::optional<std::string> drop_listed_notes(std::string_view key, std::string_view body,
                                             const std::vector<std::string>& ids);

// 404 or 410 with a JSON object body that has no "statusCode".
bool is_note_gone_answer(std::uint16_t status, std::string_view body);

// The lock object to keep with a locked note: the answer's "locked" object when its reason is
// "free_history", else {"olderThanDays":30,"reason":"free_history"}.
nlohmann::json lock_state_of(std::string_view body);

}  // namespace velto::core::bridge
