#pragma once
// JSON objects read and built in time in proportion to their size. nlohmann's ordered object is a
// vector of members that finds a name by a scan of them all, so its own parser reads an object of
// n members with n² comparisons; the reader here keeps a hash of the names of each open object
// instead. No state, no locks.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velto::platform {

// Appends a member without looking for its name among the members: only for a name the caller
// knows is not there yet.
void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// As nlohmann::ordered_json::parse(text, nullptr, false) reads it (a repeated name keeps its last
// value in its first place; a discarded value when the text is not one JSON value), in linear time.
// A value nested deeper than kJsonDepthLimit (json_limits.h) is discarded too.
nlohmann::ordered_json parse_json(std::string_view text);

}  // namespace velto::platform
