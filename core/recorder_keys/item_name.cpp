/*
 * Reads and builds the dotted names of key store items, and derives the person tags and recorder
 * IDs they carry. Reading splits a name at its dots, picks a row of one table by prefix and number
 * of parts, then normalises and checks each part by its role. The builders join checked parts in
 * the same layouts. key_item_parts and recorder_marks rest on parse, so a name it refuses has no
 * parts and counts for no one.
 */
#include "core/recorder_keys/item_name.h"

#include <algorithm>
#include <set>

#include "core/base/ascii.h"
#include "core/base/encoding.h"
#include "core/base/unicode.h"

namespace velto::core::recorder_keys {
namespace {

bool lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool upper_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The size is compared first, so empty or overlong text fails whatever its characters are.
bool all_of_size(std::string_view text, std::size_t size, bool (*test)(char)) {
    return text.size() == size && std::all_of(text.begin(), text.end(), test);
}

// Empty parts are kept: "k2..X" gives "k2", "" and "X", and an empty name gives one empty part. So
// there is always a parts[0], and a doubled dot cannot pass for a single one. The views point into
// the caller's text.
std::vector<std::string_view> split_dots(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(name.substr(start));
            return parts;
        }
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) {
        // The dot is left out only while nothing is written yet, so the first part must not be
        // empty; the builders pass a literal prefix there.
        if (!out.empty()) out.push_back('.');
        out.append(p);
    }
    return out;
}

}  // namespace

std::optional<std::string> person_tag(std::string_view user_id) {
    if (user_id.empty()) return std::nullopt;
    for (const char c : user_id)
        if (c < 0x21 || c > 0x7E || c == '|') return std::nullopt;
    return base::sha256_hex("velto-person-v1|" + base::ascii_lower(user_id)).substr(0, 32);
}

// "aa:bb:cc:dd:ee:ff" gives "AABBCCDDEEFF". Separators may stand anywhere, but a blank inside the
// text stays and fails the digit check.
std::optional<std::string> mac12_of(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string kept;
    for (const char c : base::trim_white(*text))
        if (c != '-' && c != ':') kept.push_back(c);
    std::string id = base::to_upper(kept);
    if (!all_of_size(id, 12, upper_hex_digit)) return std::nullopt;
    return id;
}

bool is_person_tag(std::string_view text) { return all_of_size(text, 32, lower_hex_digit); }
bool is_recorder_id(std::string_view text) { return all_of_size(text, 12, upper_hex_digit); }
bool is_mark(std::string_view text) { return all_of_size(text, 4, lower_hex_digit); }

std::optional<std::string> key_fingerprint_hex(const OwnerKey& key) {
    const auto fp = owner_key::fingerprint_of_key(key);
    if (!fp) return std::nullopt;
    return base::hex_lower(*fp);
}

bool is_factory_name(std::string_view advertised_name) {
    const std::string name = base::to_upper(advertised_name);
    // Also keeps name[3] below within the text.
    if (name.size() < 4) return false;
    if (name.starts_with("VELTO_") || name.starts_with("MIRT_") || name.starts_with("QDX04_2718_")) return true;
    // "zav7" passes as "ZAV7"; "ZAVX" does not.
    return name.starts_with("ZAV") && name[3] >= '0' && name[3] <= '9';
}

namespace item_name {
namespace {

enum class Role { Person, Recorder, Mark };

// parts counts the prefix too, so it must be one more than the number of roles: parse reads
// parts[i + 1] for role i.
struct Shape {
    std::string_view prefix;
    std::size_t parts;
    Kind kind;
    std::vector<Role> roles;
};

// Prefix and part count together must pick one row: "conflict" with 2 parts is for everyone, with
// 3 for one person. In the rows with two Person roles, the second is the other person.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> table = {
        {"k2", 3, Kind::Confirmed, {Role::Person, Role::Recorder}},
        {"pending", 3, Kind::Pending, {Role::Person, Role::Recorder}},
        {"conflict", 2, Kind::ConflictForEveryone, {Role::Recorder}},
        {"conflict", 3, Kind::Conflict, {Role::Person, Role::Recorder}},
        {"refused", 3, Kind::RefusedForEveryone, {Role::Recorder, Role::Mark}},
        {"refused", 4, Kind::Refused, {Role::Person, Role::Recorder, Role::Mark}},
        {"accepted", 4, Kind::Accepted, {Role::Person, Role::Recorder, Role::Mark}},
        {"cleared", 4, Kind::Cleared, {Role::Person, Role::Recorder, Role::Person}},
        {"takeover", 4, Kind::Takeover, {Role::Person, Role::Recorder, Role::Person}},
        {"frozen", 2, Kind::Frozen, {Role::Person}},
    };
    return table;
}

bool old_name(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// The person is only checked for being non-empty. Callers must pass a real person tag, because
// parse refuses a name with anything else in that place.
bool person_and_id(std::string_view person, std::string_view recorder_id) {
    return !person.empty() && is_recorder_id(recorder_id);
}

}  // namespace

std::optional<KeyItem> parse(std::string_view name) {
    const auto parts = split_dots(name);
    // A name without a dot is always tried as an old one, even a bare prefix: "k2" reads as the
    // old name "K2".
    if (parts.size() == 1) {
        if (!old_name(name)) return std::nullopt;
        KeyItem item;
        item.kind = Kind::Old;
        item.old_name = base::ascii_upper(name);
        return item;
    }
    // A stored name with a generation prefix, such as "g1.k2.P.R", matches no row here and is
    // refused; callers pass plain names.
    const std::string prefix = base::ascii_lower(parts[0]);
    for (const auto& shape : shapes()) {
        if (shape.prefix != prefix || shape.parts != parts.size()) continue;
        KeyItem item;
        item.kind = shape.kind;
        // Tells the first Person role from the second: in "cleared.P.R.Q", P goes to person and Q
        // to other.
        bool person_seen = false;
        for (std::size_t i = 0; i < shape.roles.size(); ++i) {
            const std::string_view part = parts[i + 1];
            switch (shape.roles[i]) {
                case Role::Person: {
                    std::string tag = base::ascii_lower(part);
                    // One malformed part refuses the whole name; no other row could match the same
                    // prefix and count.
                    if (!is_person_tag(tag)) return std::nullopt;
                    (person_seen ? item.other : item.person) = std::move(tag);
                    person_seen = true;
                    break;
                }
                case Role::Recorder: {
                    std::string id = base::ascii_upper(part);
                    if (!is_recorder_id(id)) return std::nullopt;
                    item.recorder_id = std::move(id);
                    break;
                }
                case Role::Mark: {
                    std::string mark = base::ascii_lower(part);
                    if (!is_mark(mark)) return std::nullopt;
                    // The mark shares the field other with the second person; no row has both, so
                    // neither overwrites the other.
                    item.other = std::move(mark);
                    break;
                }
            }
        }
        return item;
    }
    return std::nullopt;
}

std::optional<std::string> confirmed(std::string_view person, std::string_view recorder_id) {
    if (!person_and_id(person, recorder_id)) return std::nullopt;
    return joined({"k2", person, recorder_id});
}

std::optional<std::string> pending(std::string_view person, std::string_view recorder_id) {
    if (!person_and_id(person, recorder_id)) return std::nullopt;
    return joined({"pending", person, recorder_id});
}

std::optional<std::string> conflict(std::string_view person, std::string_view recorder_id) {
    if (!person_and_id(person, recorder_id)) return std::nullopt;
    return joined({"conflict", person, recorder_id});
}

std::optional<std::string> conflict_for_everyone(std::string_view recorder_id) {
    if (!is_recorder_id(recorder_id)) return std::nullopt;
    return joined({"conflict", recorder_id});
}

std::optional<std::string> refused(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    if (!person_and_id(person, recorder_id) || !is_mark(mark)) return std::nullopt;
    return joined({"refused", person, recorder_id, mark});
}

std::optional<std::string> refused_for_everyone(std::string_view recorder_id, std::string_view mark) {
    if (!is_recorder_id(recorder_id) || !is_mark(mark)) return std::nullopt;
    return joined({"refused", recorder_id, mark});
}

std::optional<std::string> accepted(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    if (!person_and_id(person, recorder_id) || !is_mark(mark)) return std::nullopt;
    return joined({"accepted", person, recorder_id, mark});
}

std::optional<std::string> cleared(std::string_view person, std::string_view recorder_id, std::string_view other) {
    // Naming the person as the other one is refused, since this mark relates two different
    // persons.
    if (!person_and_id(person, recorder_id) || !is_person_tag(other) || other == person) return std::nullopt;
    return joined({"cleared", person, recorder_id, other});
}

std::optional<std::string> takeover(std::string_view person, std::string_view recorder_id, std::string_view other) {
    if (!person_and_id(person, recorder_id) || !is_person_tag(other) || other == person) return std::nullopt;
    return joined({"takeover", person, recorder_id, other});
}

// GenerationStore uses this to decide which names have generations: a result here means the item
// follows its pair's current one.
std::optional<KeyItemParts> key_item_parts(std::string_view name) {
    auto item = parse(name);
    if (!item) return std::nullopt;
    KeyItemParts parts{item->person, item->recorder_id, std::nullopt, false};
    switch (item->kind) {
        // Only these two kinds hold a key; the kinds below are marks about one.
        case Kind::Confirmed:
        case Kind::Pending: parts.holds_key = true; return parts;
        case Kind::Conflict: return parts;
        case Kind::Refused:
        case Kind::Accepted:
        case Kind::Cleared:
        case Kind::Takeover: parts.third = item->other; return parts;
        // Old, frozen and "everyone" items lack a person, a recorder or both, so they belong to no
        // pair.
        default: return std::nullopt;
    }
}

// Compares with parse's normalised parts, so person must be in lower case and recorder_id in upper
// case; otherwise the person's own keys would count as another's.
RecorderMarks recorder_marks(std::string_view person, std::string_view recorder_id,
                             const std::vector<std::string>& names) {
    // The sets give the promised ascending order and merge names that differ only in case. Someone
    // with both a pending and a confirmed key appears in both lists.
    std::set<std::string> pending_others, confirmed_others, cleared_set, taken;
    for (const auto& name : names) {
        const auto item = parse(name);
        if (!item) continue;
        const bool mine = item->person == person;
        if (item->recorder_id != recorder_id) continue;
        switch (item->kind) {
            case Kind::Confirmed:
                if (!mine) confirmed_others.insert(item->person);
                break;
            case Kind::Pending:
                if (!mine) pending_others.insert(item->person);
                break;
            // Keys count when they are another person's, but clearings and take-overs only when
            // they are this person's own.
            case Kind::Cleared:
                if (mine) cleared_set.insert(item->other);
                break;
            case Kind::Takeover:
                if (mine) taken.insert(item->other);
                break;
            default: break;
        }
    }
    return RecorderMarks{{pending_others.begin(), pending_others.end()},
                         {confirmed_others.begin(), confirmed_others.end()},
                         {cleared_set.begin(), cleared_set.end()},
                         {taken.begin(), taken.end()}};
}

}  // namespace item_name
}  // namespace velto::core::recorder_keys
