#pragma once
// A JSON text a client sent (a request's body) or a file the service reads back (its world), parsed
// only when it nests no deeper than velto's own limit (platform/json_limits.h): a deeper text reads
// as no JSON at all, before the library's recursive walks (its copy, compare and dump) meet it.
// Pure functions; no locks.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_limits.h"

namespace velto::dev_service {

inline nlohmann::json parse_within_limits(std::string_view text) {
    if (!platform::json_nesting_within(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

// A body the service keeps in its world, where it stands `levels` deeper than on its own (the world's
// object and the members that hold it): parsed only when it nests that much less deep than the limit
// the world is read back with, so that whatever the service keeps, its next start reads back.
inline nlohmann::json parse_kept_at(std::string_view text, std::size_t levels) {
    if (!platform::json_nesting_within(text, platform::kJsonDepthLimit - levels))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

// A body kept as a member of the world's object (two levels, one to spare).
inline nlohmann::json parse_to_keep(std::string_view text) { return parse_kept_at(text, 2); }

}  // namespace velto::dev_service
