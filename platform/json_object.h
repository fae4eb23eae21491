#pragma once
// JSON objects read and built in time in proportion to their size. nlohmann's ordered object is a
// vector of members that finds a name by a scan of them all, so its own parser reads an object of
// n members with n² comparisons; the readers here find repeated names by their hashes instead.
// No state, no locks.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// Appends a member without looking for its name among the members: only for a name the caller
// knows is not there yet.
void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// The places of one ordered object's members by name, for a reader that appends the members one by
// one. A small object is searched member by member; a larger one through a flat table of places
// found by the name's hash, where a candidate is checked against the member's own name: no name is
// copied and no node allocated, so that reading an object of a million members stays in the caches
// as far as it can.
class MemberIndex {
public:
    static constexpr std::size_t kNew = static_cast<std::size_t>(-1);

    // The place of `key` among the members of `object`, or kNew; then the name is taken to be
    // appended next, at the place `object.size()`, before the next call.
    std::size_t find_or_add(const nlohmann::ordered_json& object, std::string_view key);

private:
    void insert(std::uint64_t hash, std::size_t place);
    void grow(const nlohmann::ordered_json& object);

    // Each slot: the hash's high half, then the place plus one; 0 is an empty slot.
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

// As nlohmann::ordered_json::parse(text, nullptr, false) reads it (a repeated name keeps its last
// value in its first place; a discarded value when the text is not one JSON value), in time in
// proportion to the text's size (and a sort of the names whose hashes' high halves collide). The
// members of an object are appended as they come and its repeated names settled in runs of sorted
// hashes, not through MemberIndex: a table of a million names' places lies beyond the caches.
// A value nested deeper than kJsonDepthLimit (json_limits.h) is discarded too.
nlohmann::ordered_json parse_json(std::string_view text);

}  // namespace velto::platform
