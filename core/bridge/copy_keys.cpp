/*
 * Builds and reads the keys under which answers are stored, and decides which paths are stored at
 * all. A key is the encoded path, then "?" and the query, then "|" and a value for each scoping
 * header present. The later functions take such keys or paths apart again to find the note they
 * belong to. The last ones read JSON bodies, to remove notes from a stored list or to tell a
 * missing or locked note. The segments returned are views into the caller's text, which must
 * outlive them.
 */
#include "core/bridge/copy_keys.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/url.h"
#include "core/bridge/json_body.h"

namespace velto::core::bridge {
namespace {

std::string_view trim_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Empty parts are kept: "a//b" gives three parts and an empty text gives one empty part, so a
// doubled slash shifts the positions that the callers compare.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_note_part(std::string_view segment) {
    return segment == "detail" || segment == "summary" || segment == "transcript" || segment == "organization";
}

}  // namespace

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, value] : headers) {
        if (base::equals_ignore_ascii_case(n, name)) return value;
    }
    return std::nullopt;
}

// The path and query stay percent-encoded and the header order is fixed, so equal requests give
// equal keys. With both headers a key looks like "/v1/recordings?limit=20|w1|o1".
std::string read_key(const boost::urls::url_view& url, const HeaderList& headers) {
    std::string key(url.encoded_path());
    if (url.has_query()) {
        key += '?';
        key += url.encoded_query();
    }
    for (const auto name : {kWorkspaceHeader, kOrganizationHeader}) {
        if (auto value = find_header(headers, name)) {
            key += '|';
            key += *value;
        }
    }
    return key;
}

// Cuts at whichever mark comes first; a key with neither is returned whole, because npos as a
// length takes the rest.
std::string_view key_path(std::string_view key) { return key.substr(0, key.find_first_of("|?")); }

std::vector<std::string_view> path_segments(std::string_view path) { return split(trim_slashes(path)); }

bool is_copied_path(std::string_view path) {
    // The search path has three segments and would otherwise pass as a note below. Decoding and
    // lowering first also catches spellings such as "/v1/Recordings/%73earch".
    if (trim_slashes(base::ascii_lower(base::percent_decode(path))) == "v1/recordings/search") return false;
    const auto s = path_segments(path);
    if (s.empty() || s[0] != "v1") return false;
    switch (s.size()) {
        case 2: return s[1] == "me" || s[1] == "recordings" || s[1] == "action-items";
        case 3:
            return s[1] == "recordings" || (s[1] == "auth" && s[2] == "mode") ||
                   (s[1] == "me" && (s[2] == "today" || s[2] == "permissions" || s[2] == "preferences"));
        case 4:
            return s[1] == "recordings" &&
                   (s[3] == "detail" || s[3] == "summary" || s[3] == "transcript" || s[3] == "organization");
        default: return false;
    }
}

// Drops the header values but keeps the query, and only for a single note or one of its parts:
// "/v1/recordings/abc/detail?x=1|w1" gives "/v1/recordings/abc/detail?x=1". A list such as
// "/v1/recordings|w1" gives nothing, as its content may differ by workspace.
std::optional<std::string> fallback_key(std::string_view key) {
    const std::size_t bar = key.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const std::string_view before = key.substr(0, bar);
    std::string_view path = before.substr(0, before.find('?'));
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto s = split(path);
    const bool note = s.size() >= 3 && s[0] == "v1" && s[1] == "recordings";
    if (note && (s.size() == 3 || (s.size() == 4 && is_note_part(s[3])))) return std::string(before);
    return std::nullopt;
}

// Checks the 8-4-4-4-12 shape of hexadecimal digits in either case, with dashes at offsets 8, 13,
// 18 and 23.
bool is_note_id(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

bool key_is_of_note(std::string_view key, std::string_view note_id) {
    const std::string path = base::ascii_lower(key_path(key));
    const std::string note = std::string(kNotePathPrefix) + base::ascii_lower(note_id);
    // The slash test keeps the id "abc" from matching a path that goes on as "abcd". Equality is
    // ruled out first, so a path that starts with the note is longer and the index is in range.
    return path == note || (path.starts_with(note) && path[note.size()] == '/');
}

std::optional<std::string> note_id_of_path(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto s = split(path);
    if (s.size() < 3 || s[0] != "v1" || (s[1] != "notes" && s[1] != "recordings")) return std::nullopt;
    if (!is_note_id(s[2])) return std::nullopt;
    return std::string(s[2]);
}

// Nothing means there is no new body to store: another path, a body without a filled items array,
// or no listed id in it.
std::optional<std::string> drop_listed_notes(std::string_view key, std::string_view body,
                                             const std::vector<std::string>& ids) {
    if (key_path(key) != kNotesListPath) return std::nullopt;
    auto root = parse_body(body);
    if (!root || !root->is_object()) return std::nullopt;
    auto items = root->find("items");
    if (items == root->end() || !items->is_array() || items->empty()) return std::nullopt;
    const std::size_t before = items->size();
    // Taken as the underlying vector so that erase_if can remove in one pass; items without an id
    // are kept.
    auto& array = items->get_ref<nlohmann::json::array_t&>();
    std::erase_if(array, [&](const nlohmann::json& item) {
        const auto id = string_member(item, "id");
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    });
    if (array.size() == before) return std::nullopt;
    return write_compact(*root);
}

bool is_note_gone_answer(std::uint16_t status, std::string_view body) {
    if (status != 404 && status != 410) return false;
    auto root = parse_body(body);
    // An error object with a "statusCode" member is not taken as word about the note, nor is a
    // body that is not JSON: {"statusCode":404} gives false, {"error":"gone"} gives true.
    return root && root->is_object() && !root->contains("statusCode");
}

nlohmann::json lock_state_of(std::string_view body) {
    if (auto root = parse_body(body)) {
        const auto* locked = member(*root, "locked");
        // The service's own object is returned whole, with any further members, only for this
        // reason; every other body gets the fixed state below, so the caller always has one to
        // use.
        if (locked && locked->is_object() && string_member(*locked, "reason") == "free_history") return *locked;
    }
    return nlohmann::json{{"reason", "free_history"}, {"olderThanDays", 30}};
}

}  // namespace velto::core::bridge
