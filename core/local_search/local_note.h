#pragma once
// A note kept on this PC for the local search, built from the service's stored replies: its
// searchable texts (title, summary, transcript segments), each with its folded form made once when
// the note is built, and the few members a search answer shows. Plain data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::core::local_search {

enum class FieldKind : std::uint8_t { Transcript = 1, Summary = 2, Title = 3 };

struct NoteField {
    std::string text;    // as the service sent it (may hold mark-up)
    std::string folded;  // fold(text)
    FieldKind kind = FieldKind::Transcript;
};

// A field of the text, folded now.
NoteField make_field(std::string text, FieldKind kind);

struct LocalNote {
    std::string id;
    std::string status;
    std::string created_at;  // may be empty
    std::vector<NoteField> fields;
    std::optional<std::string> title;
    std::optional<std::string> recorded_at;
    std::optional<std::string> workspace_id;
    std::optional<nlohmann::json> locked;  // the lock object of a locked note

    // recorded_at when present, else created_at.
    const std::string& date() const { return recorded_at ? *recorded_at : created_at; }
};

}  // namespace velto::core::local_search
