#include "platform/json_object.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/json_limits.h"

namespace velto::platform {
namespace {

using ojson = nlohmann::ordered_json;

// The repeated names of one object that a reader appends member by member without looking for
// each name: every member's name goes in as a tag (the high half of the name's hash) beside its
// place, and the object is settled now and then (when it has doubled since it was last settled,
// and when it closes): the new tags are sorted and merged with the sorted tags of the members
// settled before, so that equal names lie side by side; a repeated name keeps its last value in
// its first place, as nlohmann's parser keeps it, and the later members of that name go. Sorting
// and merging read and write memory in order, so that an object of a million members costs no
// cache miss per name; between settlings an object holds at most twice its different names, or
// kFirstSettling members.
class RepeatedNames {
public:
    // Before the member named `key` is appended at the place `object.size()`.
    void add(ojson& object, std::string_view key);
    // Every name once, in its first place, with its last value.
    void settle(ojson& object);

private:
    static constexpr std::size_t kScanned = 8;
    static constexpr std::size_t kFirstSettling = 4096;

    static std::uint64_t record(std::string_view name, std::size_t place);
    static void sort(std::vector<std::uint64_t>& records, std::vector<std::uint64_t>& scratch);

    // (tag << 32 | place): of the members settled, ascending; of those added since, by place.
    std::vector<std::uint64_t> settled_;
    std::vector<std::uint64_t> fresh_;
    std::size_t settle_at_ = kFirstSettling;
};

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

// Objects up to this size are searched member by member.
constexpr std::size_t kScanned = 8;

std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::uint64_t RepeatedNames::record(std::string_view name, std::size_t place) {
    if (place > 0xFFFF'FFFFu) throw std::length_error("an object of more than 2^32 members");
    return (name_hash(name) >> 32 << 32) | static_cast<std::uint64_t>(place);
}

void RepeatedNames::add(ojson& object, std::string_view key) {
    const std::size_t place = object.size();
    if (place >= settle_at_) {
        settle(object);
        return add(object, key);
    }
    // The first members of an object are looked at only when it settles: most objects stay small.
    if (settled_.empty() && place < kScanned) return;
    fresh_.push_back(record(key, place));
}

void RepeatedNames::sort(std::vector<std::uint64_t>& records, std::vector<std::uint64_t>& scratch) {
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

void RepeatedNames::settle(ojson& object) {
    auto& members = static_cast<ojson::object_t::Container&>(object.get_ref<ojson::object_t&>());
    const std::size_t n = members.size();
    const auto name = [&](std::uint64_t r) -> const std::string& { return members[r & 0xFFFF'FFFFu].first; };
    std::vector<bool> gone;
    const auto repeat = [&](std::size_t first, std::size_t later) {
        if (gone.empty()) gone.assign(n, false);
        members[first].second = std::move(members[later].second);
        gone[later] = true;
    };
    std::vector<std::uint64_t> merged;
    if (settled_.empty() && n <= kScanned) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if ((gone.empty() || !gone[j]) && members[j].first == members[i].first) {
                    repeat(j, i);
                    break;
                }
    } else {
        if (settled_.empty()) {
            std::vector<std::uint64_t> first;
            for (std::size_t i = 0; i < std::min(n, kScanned); ++i) first.push_back(record(members[i].first, i));
            fresh_.insert(fresh_.begin(), first.begin(), first.end());
        }
        std::vector<std::uint64_t> scratch;
        sort(fresh_, scratch);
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
                    if (b - a > 1) repeat(run[a] & 0xFFFF'FFFFu, run[b - 1] & 0xFFFF'FFFFu);
                    for (std::size_t c = a + 1; c + 1 < b; ++c) gone[run[c] & 0xFFFF'FFFFu] = true;
                    a = b;
                }
            }
            i = end;
        }
    }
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
}

}  // namespace

std::size_t MemberIndex::find_or_add(const nlohmann::ordered_json& object, std::string_view key) {
    const auto& members = object.get_ref<const ojson::object_t&>();
    const std::size_t size = members.size();
    if (size < kScanned || size >= 0xFFFF'FFFFu) {
        for (std::size_t i = 0; i < size; ++i)
            if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == key) return i;
        return kNew;
    }
    if (slots_.empty() || 2 * (count_ + 1) > slots_.size()) grow(object);
    const std::uint64_t hash = name_hash(key);
    const std::uint64_t tag = hash >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) break;
        if ((slot >> 32) != tag) continue;
        const std::size_t place = static_cast<std::size_t>(slot & 0xFFFF'FFFFu) - 1;
        if (place < size && (members.begin() + static_cast<std::ptrdiff_t>(place))->first == key) return place;
    }
    insert(hash, size);
    return kNew;
}

void MemberIndex::insert(std::uint64_t hash, std::size_t place) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = ((hash >> 32) << 32) | static_cast<std::uint64_t>(place + 1);
    ++count_;
}

void MemberIndex::grow(const nlohmann::ordered_json& object) {
    // Made anew from the members themselves: the first time, every member read so far goes in.
    const auto& members = object.get_ref<const ojson::object_t&>();
    // Twice the members, at most half full: a table of four times the members stayed apart from
    // the members in the caches from 10,000 members on (a million cost the same either way, as the
    // members are placed anew a few ahead at a time below).
    std::size_t capacity = 32;
    while (capacity < 2 * (members.size() + 1)) capacity *= 2;
    slots_.assign(capacity, 0);
    count_ = 0;
    // A large table is beyond the caches: the hashes of a few members ahead are taken first and their
    // slots asked for, so that the memory reads of several members overlap.
    constexpr std::size_t kAhead = 8;
    std::uint64_t ahead[kAhead];
    const std::size_t n = members.size();
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < n + kAhead; ++i) {
        if (i >= kAhead) insert(ahead[i % kAhead], i - kAhead);
        if (i < n) {
            const std::uint64_t hash = name_hash((members.begin() + static_cast<std::ptrdiff_t>(i))->first);
            __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & mask], 1);
            ahead[i % kAhead] = hash;
        }
    }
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
