#pragma once
// The list of owner keys seen working on this PC (velto-move-proven.txt in the data folder): for a
// person and a recorder the fingerprint of the key that worked here ("proven"), and the
// person-recorder pairs still owed to the move service ("owed"). Also the small forms the move
// service's calls use: this PC's client id and the body that carries it. Persons are named by their
// person tag (core/recorder_keys/item_name.h).
//
// Plain values and pure functions: no file, no lock (the callers keep the file and its lock).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace velto::core::velto_move {

inline constexpr std::string_view kProvenFile = "velto-move-proven.txt";
inline constexpr std::string_view kClientFile = "velto-move-client.txt";

struct ProvenList {
    // (person, recorder ID) to the key's fingerprint, in person then ID order.
    std::map<std::pair<std::string, std::string>, std::string> proven;
    std::set<std::pair<std::string, std::string>> owed;
    bool operator==(const ProvenList&) const = default;
};

// Reads the file's text; lines that do not read are passed over, so reading never fails. Recorder
// IDs are upper-cased.
ProvenList parse_proven_file(std::string_view text);
// The proven lines first, then the owed lines, each ended by LF; empty for an empty list.
std::string proven_file_text(const ProvenList& list);
// Adds a proven entry after the checks of the file's grammar; true when the list changed.
bool proven_add(ProvenList& list, std::string_view person, std::string_view recorder_id, std::string_view fingerprint);
// Adds an owed pair after the same checks; true when it is new.
bool owed_add(ProvenList& list, std::string_view person, std::string_view recorder_id);
// The fingerprint proven for the pair (the ID in either case); none when there is none.
std::optional<std::string> proven_lookup(const ProvenList& list, std::string_view person, std::string_view recorder_id);
// True when an owed pair was removed.
bool owed_remove(ProvenList& list, std::string_view person, std::string_view recorder_id);
// The pair's proven entry goes and the pair is owed instead; true when either changed the list.
bool proven_to_owed(ProvenList& list, std::string_view person, std::string_view recorder_id);
// Drop every entry of the person (compared byte for byte); true when something was dropped.
bool proven_forget_person(ProvenList& list, std::string_view person);
bool owed_forget_person(ProvenList& list, std::string_view person);

// A 36-character UUID in 8-4-4-4-12 lower-case hexadecimal form whose version digit is 4.
bool is_uuid_v4(std::string_view text);
// The JSON body {"clientId": <id>}.
std::string client_body(std::string_view client_id);

}  // namespace velto::core::velto_move
