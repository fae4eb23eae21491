#include "platform/json_object.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/json_limits.h"

namespace velto::platform {
namespace {

using ojson = nlohmann::ordered_json;

// Builds the DOM from parser events; containers are only appended to while they are the innermost
// open one, so the pointers on the stack stay valid.
class TreeBuilder {
public:
    explicit TreeBuilder(ojson& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(ojson::number_integer_t v) { return put(v); }
    bool number_unsigned(ojson::number_unsigned_t v) { return put(v); }
    bool number_float(ojson::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(ojson::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(ojson::object()); }
    bool start_array(std::size_t) { return open(ojson::array()); }
    bool key(std::string& k) {
        auto& frame = stack_.back();
        if (frame.names.due(*frame.value)) frame.names.settle(*frame.value);
        frame.names.add(*frame.value, k);
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Frame {
        ojson* value;
        RepeatedNames names;
    };

    ojson* place(ojson v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        ojson& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        auto& members = parent.get_ref<ojson::object_t&>();
        append_member(parent, std::move(key_), std::move(v));
        return &members.back().second;
    }
    bool put(ojson v) {
        place(std::move(v));
        return true;
    }
    bool open(ojson v) {
        // Nothing nests deeper than the one limit: copying, comparing and writing a value recurse.
        if (stack_.size() >= kJsonDepthLimit) return false;
        stack_.push_back({place(std::move(v)), {}});
        return true;
    }
    bool close() {
        auto& frame = stack_.back();
        if (frame.value->is_object()) frame.names.settle(*frame.value);
        stack_.pop_back();
        return true;
    }

    ojson& root_;
    std::vector<Frame> stack_;
    std::string key_;
};

// A member's record: the high half of its name's hash, then its place.
std::uint64_t record(std::string_view name, std::size_t place) {
    if (place > 0xFFFF'FFFFu) throw std::length_error("an object of more than 2^32 members");
    return (std::hash<std::string_view>{}(name) >> 32 << 32) | static_cast<std::uint64_t>(place);
}

// Records by their tags alone, keeping the order of records of one tag.
void sort_by_tag(std::vector<std::uint64_t>& records, std::vector<std::uint64_t>& scratch) {
    if (records.size() < 1024) {
        std::sort(records.begin(), records.end());
        return;
    }
    // By the tag alone, 11 bits a pass from the lowest: each pass keeps the order of the one
    // before, and the records came in by place.
    scratch.resize(records.size());
    for (unsigned shift = 32; shift < 64; shift += 11) {
        std::array<std::size_t, 2048> starts{};
        for (const std::uint64_t r : records) ++starts[(r >> shift) & 2047];
        std::size_t at = 0;
        for (auto& start : starts) at += std::exchange(start, at);
        for (const std::uint64_t r : records) scratch[starts[(r >> shift) & 2047]++] = r;
        records.swap(scratch);
    }
}

}  // namespace

void RepeatedNames::add(const ojson& object, std::string_view key) {
    const std::size_t place = object.size();
    // The first members of an object are looked at only when it settles: most objects stay small.
    if (settled_.empty() && place < kScanned) return;
    fresh_.push_back(record(key, place));
}

std::optional<std::size_t> RepeatedNames::settle(ojson& object, const Keep* keep) {
    auto& members = static_cast<ojson::object_t::Container&>(object.get_ref<ojson::object_t&>());
    const std::size_t n = members.size();
    // A reader that fails right after a name settles its open objects to place the failure: that
    // last name was added but has no member, and is nothing to settle (the records come by place).
    while (!fresh_.empty() && (fresh_.back() & 0xFFFF'FFFFu) >= n) fresh_.pop_back();
    const auto name = [&](std::uint64_t r) -> const std::string& { return members[r & 0xFFFF'FFFFu].first; };
    std::vector<bool> gone;
    std::optional<std::size_t> refused;
    // The members of one name at `places` (ascending, two or more): the last value goes to the first
    // place and the later members go, unless the name may not repeat.
    const auto repeated = [&](std::span<const std::uint64_t> places) {
        const std::size_t first = places.front() & 0xFFFF'FFFFu;
        const std::size_t second = places[1] & 0xFFFF'FFFFu;
        if (keep && !(*keep)(members[first].first)) {
            if (!refused || second < *refused) refused = second;
            return;
        }
        if (gone.empty()) gone.assign(n, false);
        members[first].second = std::move(members[places.back() & 0xFFFF'FFFFu].second);
        for (const std::uint64_t later : places.subspan(1)) gone[later & 0xFFFF'FFFFu] = true;
    };
    std::vector<std::uint64_t> merged;
    if (settled_.empty() && n <= kScanned) {
        std::array<bool, kScanned> seen{};
        std::array<std::uint64_t, kScanned> places{};
        for (std::size_t i = 0; i < n; ++i) {
            if (seen[i]) continue;
            std::size_t count = 0;
            places[count++] = i;
            for (std::size_t j = i + 1; j < n; ++j)
                if (!seen[j] && members[j].first == members[i].first) {
                    seen[j] = true;
                    places[count++] = j;
                }
            if (count > 1) repeated(std::span(places).first(count));
        }
    } else {
        if (settled_.empty()) {
            std::vector<std::uint64_t> first;
            for (std::size_t i = 0; i < std::min(n, kScanned); ++i) first.push_back(record(members[i].first, i));
            fresh_.insert(fresh_.begin(), first.begin(), first.end());
        }
        std::vector<std::uint64_t> scratch;
        sort_by_tag(fresh_, scratch);
        merged.resize(settled_.size() + fresh_.size());
        std::merge(settled_.begin(), settled_.end(), fresh_.begin(), fresh_.end(), merged.begin());
        // A run of equal tags, by place: mostly one name; names of one tag that differ are sorted by
        // name, so that many of them cost no more than a sort.
        std::vector<std::uint64_t> run;
        for (std::size_t i = 0; i < merged.size();) {
            std::size_t end = i + 1;
            while (end < merged.size() && (merged[end] >> 32) == (merged[i] >> 32)) ++end;
            if (end - i > 1) {
                run.assign(merged.begin() + static_cast<std::ptrdiff_t>(i),
                           merged.begin() + static_cast<std::ptrdiff_t>(end));
                std::stable_sort(run.begin(), run.end(),
                                 [&](std::uint64_t a, std::uint64_t b) { return name(a) < name(b); });
                for (std::size_t a = 0; a < run.size();) {
                    std::size_t b = a + 1;
                    for (; b < run.size() && name(run[b]) == name(run[a]); ++b) {}
                    if (b - a > 1) repeated(std::span(run).subspan(a, b - a));
                    a = b;
                }
            }
            i = end;
        }
    }
    if (refused) return refused;
    fresh_.clear();
    if (!gone.empty()) {
        // The members that stay move down over those that go; the pairs' names are constant, so
        // each is made anew in its place.
        std::vector<std::uint32_t> moved_to(n);
        std::size_t to = 0;
        for (std::size_t from = 0; from < n; ++from) {
            if (gone[from]) continue;
            if (to != from) {
                std::destroy_at(&members[to]);
                std::construct_at(&members[to], std::move(members[from]));
            }
            moved_to[from] = static_cast<std::uint32_t>(to++);
        }
        while (members.size() > to) members.pop_back();
        std::erase_if(merged, [&](std::uint64_t r) { return gone[r & 0xFFFF'FFFFu]; });
        for (auto& r : merged) r = (r >> 32 << 32) | moved_to[r & 0xFFFF'FFFFu];
    }
    settled_ = std::move(merged);
    settle_at_ = std::max(kFirstSettling, 2 * members.size());
    return std::nullopt;
}

void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
    // The ordered object is a vector of pairs underneath; its own insertion searches every member first.
    auto& members = object.get_ref<ojson::object_t&>();
    static_cast<ojson::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
}

nlohmann::ordered_json parse_json(std::string_view text) {
    ojson root;
    TreeBuilder builder(root);
    try {
        if (!ojson::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
            return ojson(ojson::value_t::discarded);
    } catch (const std::exception&) {
        return ojson(ojson::value_t::discarded);
    }
    return root;
}

}  // namespace velto::platform
