#pragma once
// Reading and writing the JSON bodies of stored service answers. Bodies come from the service and
// are read leniently (any JSON text; a body that does not parse gives nothing, never an exception).
// Bodies this system rewrites are written again compactly with the members of every object in
// ascending byte order of their names, so that the same content always gives the same bytes.
// Pure functions; no locks, no time limits.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velto::core::bridge {

// The parsed body, or nothing when it is not exactly one JSON value (white space around it allowed)
// or nests deeper than kJsonDepthLimit (platform/json_limits.h).
std::optional<nlohmann::json> parse_body(std::string_view body);

// Compact text, members sorted by name; text that is not valid UTF-8 is replaced, never thrown on.
std::string write_compact(const nlohmann::json& value);

// A set of ids kept as a JSON array of strings: a body that is not such an array (one element of
// another kind is enough) reads as the empty set.
std::set<std::string> read_id_set(std::string_view body);
// "[", the ids as JSON strings in ascending byte order separated by ",", "]".
std::string write_id_set(const std::set<std::string>& ids);

// The member `name` of `value` when `value` is an object holding it; otherwise null.
const nlohmann::json* member(const nlohmann::json& value, std::string_view name);
// The member as a string when it is one.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view name);

}  // namespace velto::core::bridge
