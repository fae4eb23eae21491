/*
 * Keeps person-recorder pairs in two collections and turns them to and from lines of text. The
 * adders check every field and store the recorder ID upper-cased; lookups and removals upper-case
 * theirs too, so either case reaches the same entry. The parser feeds its lines through those same
 * adders, so a line of text meets the same checks as a direct call. No accepted field can hold a
 * space or line break, so the text of a list built through the adders reads back as an equal list.
 */
#include "core/velto_move/proven_list.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace velto::core::velto_move {
namespace {

bool is_person(std::string_view p) {
    // Space and line breaks are outside the accepted characters because the text form separates
    // its fields and lines with them.
    if (p.empty() || p.size() > 64) return false;
    for (const char c : p) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// 12 characters 0-9, A-F after upper-casing; none otherwise.
std::optional<std::string> recorder_id(std::string_view text) {
    // Upper-casing comes before the check, so "a1b2c3d4e5f6" is kept as "A1B2C3D4E5F6", while a
    // "g" becomes "G" and is refused.
    auto id = upper(text);
    if (id.size() != 12) return std::nullopt;
    for (const char c : id)
        if (!is_hex_upper(c)) return std::nullopt;
    return id;
}

bool is_fingerprint(std::string_view f) {
    if (f.size() != 16) return false;
    for (const char c : f)
        if (!is_hex_lower(c)) return false;
    return true;
}

std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto at = line.find(' ', start);
        // Two spaces in a row give an empty field: "owed  x y" splits into four fields, not three,
        // and the parser passes it over. The views point into `line` and copy nothing.
        fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

template <class Container>
bool forget(Container& entries, std::string_view person) {
    return std::erase_if(entries, [&](const auto& e) {
               // Entries of the proven map hold the pair as their key, one level deeper than
               // entries of the owed set, which are the pair themselves.
               if constexpr (requires { e.first.first; })
                   return e.first.first == person;
               else
                   return e.first == person;
           }) > 0;
}

}  // namespace

bool proven_add(ProvenList& list, std::string_view person, std::string_view recorder, std::string_view fingerprint) {
    const auto id = recorder_id(recorder);
    if (!is_person(person) || !id || !is_fingerprint(fingerprint)) return false;
    // operator[] creates an empty slot for a new pair, so the checks must come first or a refused
    // call would leave an entry behind. A checked fingerprint has 16 characters and never equals
    // the empty slot, so a new pair counts as a change.
    auto& slot = list.proven[{std::string(person), *id}];
    if (slot == fingerprint) return false;
    slot = std::string(fingerprint);
    return true;
}

bool owed_add(ProvenList& list, std::string_view person, std::string_view recorder) {
    const auto id = recorder_id(recorder);
    if (!is_person(person) || !id) return false;
    return list.owed.emplace(std::string(person), *id).second;
}

std::optional<std::string> proven_lookup(const ProvenList& list, std::string_view person, std::string_view recorder) {
    const auto it = list.proven.find({std::string(person), upper(recorder)});
    if (it == list.proven.end()) return std::nullopt;
    return it->second;
}

bool owed_remove(ProvenList& list, std::string_view person, std::string_view recorder) {
    return list.owed.erase({std::string(person), upper(recorder)}) > 0;
}

bool proven_to_owed(ProvenList& list, std::string_view person, std::string_view recorder) {
    const bool dropped = list.proven.erase({std::string(person), upper(recorder)}) > 0;
    // Both steps run before their results are joined; written as one || expression, a successful
    // erase would skip the owed entry.
    const bool owed = owed_add(list, person, recorder);
    return dropped || owed;
}

ProvenList parse_proven_file(std::string_view text) {
    ProvenList list;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        // CR is dropped only in front of an LF. On a last line without LF it stays in the last
        // field, which then fails its length check.
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        const auto f = split_spaces(line);
        // For a repeated pair the later proven line replaces the earlier fingerprint; repeated
        // owed lines collapse into one.
        if (f.size() == 4 && f[0] == "proven")
            (void)proven_add(list, f[1], f[2], f[3]);
        else if (f.size() == 3 && f[0] == "owed")
            (void)owed_add(list, f[1], f[2]);
    }
    return list;
}

std::string proven_file_text(const ProvenList& list) {
    std::string text;
    for (const auto& [key, fingerprint] : list.proven)
        text += "proven " + key.first + " " + key.second + " " + fingerprint + "\n";
    for (const auto& [person, id] : list.owed) text += "owed " + person + " " + id + "\n";
    return text;
}

bool proven_forget_person(ProvenList& list, std::string_view person) { return forget(list.proven, person); }
bool owed_forget_person(ProvenList& list, std::string_view person) { return forget(list.owed, person); }

bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex_lower(text[i])) return false;
    }
    // Index 14 is the first character after the dash at 13, where the version digit stands.
    return text[14] == '4';
}

std::string client_body(std::string_view client_id) {
    // dump escapes quotes and control characters in the id, and throws when the id is not valid
    // UTF-8.
    return nlohmann::json{{"clientId", std::string(client_id)}}.dump();
}

}  // namespace velto::core::velto_move
