#pragma once
// The names of the key store's items and the identities they carry.
//
// Identity forms (ASCII): a person tag is 32 lower-case hex digits (SHA-256 of a fixed label and
// the lower-cased user id, first 16 bytes); a recorder ID is 12 upper-case hex digits (the
// recorder's Bluetooth address without separators); a mark is 4 lower-case hex digits (a key's
// refusal mark); an old item name is 1 to 64 ASCII letters and digits, written by earlier versions
// before keys were kept per person and only ever read.
//
// An item name is its parts joined by ".": a prefix naming the kind, then the parts of that kind:
//   k2.<person>.<id>            confirmed key        pending.<person>.<id>       pending key
//   conflict.<person>.<id>      conflict (person)    refused.<person>.<id>.<mark> refusal (person)
//   accepted.<person>.<id>.<mark> acceptance         cleared.<person>.<id>.<other> cleared
//   takeover.<person>.<id>.<other> take-over         frozen.<person>             frozen (only read)
//   <old name>                  old key item (one part, only read)
//   conflict.<id>               conflict (everyone)  refused.<id>.<mark>         refusal (everyone)
// Reading ignores ASCII case and normalises the parts (person tags and marks lower case, IDs and
// old names upper case); builders write lower-case prefixes and refuse parts that fail their form.
// Pure functions: no store, no log, no lock.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_keys/owner_key.h"

namespace velto::core::recorder_keys {

// 32 lower-case hex digits derived from a user id; names the person in item names and lists.
using PersonTag = std::string;
// 12 upper-case hex digits: the recorder's Bluetooth address without separators.
using RecorderId = std::string;

// The person tag of a user id; none for an empty id or one with a blank, a control character, a
// non-ASCII byte or "|".
std::optional<PersonTag> person_tag(std::string_view user_id);
// A recorder ID from a text: trimmed, "-" and ":" removed, upper-cased, then exactly 12 hex digits.
std::optional<RecorderId> mac12_of(std::optional<std::string_view> text);

bool is_person_tag(std::string_view text);
bool is_recorder_id(std::string_view text);
bool is_mark(std::string_view text);

// The fingerprint text of an owner key (16 lower-case hex digits); none when it cannot be derived.
std::optional<std::string> key_fingerprint_hex(const OwnerKey& key);

// Whether an advertised name is a factory name the recorder scan lists: upper-cased, it begins
// with "VELTO_", "MIRT_" or "QDX04_2718_", or with "ZAV" and a digit. The scan passes over every
// recorder whose advertised name is not factory-style, so a recorder a person renamed is not found
// by scanning. (The names shown on cards follow their own rule: core/recorder/names.h.)
bool is_factory_name(std::string_view advertised_name);

namespace item_name {

enum class Kind {
    Confirmed,
    Pending,
    Conflict,
    Refused,
    Accepted,
    Cleared,
    Takeover,
    Frozen,
    Old,
    ConflictForEveryone,
    RefusedForEveryone,
};

// A name read: its parts normalised. `other` is the mark (refusal, acceptance) or the other
// person (cleared, take-over); `old_name` the upper-cased name of an old key item.
struct KeyItem {
    Kind kind = Kind::Old;
    std::string person;
    std::string recorder_id;
    std::string other;
    std::string old_name;
    bool operator==(const KeyItem&) const = default;
};

std::optional<KeyItem> parse(std::string_view name);

// Builders: none when the recorder ID, the mark or the other person fails its form (or the other
// person is the person).
std::optional<std::string> confirmed(std::string_view person, std::string_view recorder_id);
std::optional<std::string> pending(std::string_view person, std::string_view recorder_id);
std::optional<std::string> conflict(std::string_view person, std::string_view recorder_id);
std::optional<std::string> conflict_for_everyone(std::string_view recorder_id);
std::optional<std::string> refused(std::string_view person, std::string_view recorder_id, std::string_view mark);
std::optional<std::string> refused_for_everyone(std::string_view recorder_id, std::string_view mark);
std::optional<std::string> accepted(std::string_view person, std::string_view recorder_id, std::string_view mark);
std::optional<std::string> cleared(std::string_view person, std::string_view recorder_id, std::string_view other);
std::optional<std::string> takeover(std::string_view person, std::string_view recorder_id, std::string_view other);

// The parts of an item of a person and a recorder (keys and their marks); none for every other name.
struct KeyItemParts {
    std::string person;
    std::string recorder_id;
    std::optional<std::string> third;
    bool holds_key = false;
    bool operator==(const KeyItemParts&) const = default;
};
std::optional<KeyItemParts> key_item_parts(std::string_view name);

// The persons around one person P and recorder R, each set ascending and without duplicates.
struct RecorderMarks {
    std::vector<std::string> pending_others;    // pending keys of other persons for R
    std::vector<std::string> confirmed_others;  // confirmed keys of other persons for R
    std::vector<std::string> cleared;           // cleared.P.R.<other>
    std::vector<std::string> taken_over;        // takeover.P.R.<other>
    bool operator==(const RecorderMarks&) const = default;
};
RecorderMarks recorder_marks(std::string_view person, std::string_view recorder_id,
                             const std::vector<std::string>& names);

}  // namespace item_name
}  // namespace velto::core::recorder_keys
