#include "platform/json_object.h"

#include <functional>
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
        slot_ = frame.keys.find_or_add(*frame.value, k);
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr std::size_t kNew = MemberIndex::kNew;
    struct Frame {
        ojson* value;
        MemberIndex keys;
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
        if (slot_ != kNew) {
            ojson& slot = (members.begin() + static_cast<std::ptrdiff_t>(slot_))->second;
            slot = std::move(v);
            return &slot;
        }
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
        stack_.pop_back();
        return true;
    }

    ojson& root_;
    std::vector<Frame> stack_;
    std::string key_;
    std::size_t slot_ = kNew;
};

// Objects up to this size are searched member by member.
constexpr std::size_t kScanned = 8;

std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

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
