#pragma once
// JSON objects read and built in time in proportion to their size. nlohmann's ordered object is a
// vector of members that finds a name by a scan of them all, so its own parser reads an object of
// n members with n² comparisons; the readers here find repeated names by their hashes instead.
// No state, no locks.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// Appends a member without looking for its name among the members: only for a name the caller
// knows is not there yet.
void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// The repeated names of one ordered object that a reader appends member by member without looking
// for each name. Every member's name goes in as a tag (the high half of the name's hash) beside its
// place, and the object is settled now and then (once it has doubled since it was last settled, and
// when it closes): the new tags are sorted and merged with the sorted tags of the members settled
// before, so that equal names lie side by side. A repeated name keeps its last value in its first
// place, as nlohmann's parser keeps it, and the later members of that name go. Sorting and merging
// read and write memory in order, so that an object of a million members costs no cache miss per
// name; between settlings an object holds at most twice its different names, or 4096 members.
class RepeatedNames {
public:
    // Asked once a settling for each name that repeats: true lets it stay.
    using Keep = std::function<bool(const std::string& name)>;

    // Whether the object is to be settled before its next member is added.
    bool due(const nlohmann::ordered_json& object) const { return object.size() >= settle_at_; }
    // Before the member named `key` is appended at the place `object.size()`.
    void add(const nlohmann::ordered_json& object, std::string_view key);
    // Every name once, in its first place, with its last value. A repeated name that `keep` refuses
    // stops it: the place of the first member that repeats a refused name is returned, the object
    // then half settled (for a reader that fails). A name added whose member was never appended (a
    // reader that failed right after it) is left out.
    std::optional<std::size_t> settle(nlohmann::ordered_json& object, const Keep* keep = nullptr);

private:
    static constexpr std::size_t kScanned = 8;
    static constexpr std::size_t kFirstSettling = 4096;

    // (tag << 32 | place): of the members settled, ascending; of those added since, by place.
    std::vector<std::uint64_t> settled_;
    std::vector<std::uint64_t> fresh_;
    std::size_t settle_at_ = kFirstSettling;
};

// As nlohmann::ordered_json::parse(text, nullptr, false) reads it (a repeated name keeps its last
// value in its first place; a discarded value when the text is not one JSON value), in time in
// proportion to the text's size (and a sort of the names whose hashes' high halves collide). The
// members of an object are appended as they come and its repeated names settled in runs of sorted
// hashes (RepeatedNames).
// A value nested deeper than kJsonDepthLimit (json_limits.h) is discarded too.
nlohmann::ordered_json parse_json(std::string_view text);

}  // namespace velto::platform
