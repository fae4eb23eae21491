#pragma once
// The request paths of the notes sync: the percent-encoding of a value put into a path or a query,
// the two paths of one note, and the list pages. Pure functions.
#include <string>
#include <string_view>

namespace velto::core::sync {

inline constexpr std::string_view kFirstListPage = "/v1/recordings";

// Every byte but the ASCII letters and digits and - _ . ! ~ * ' ( ) as "%" and two upper-case
// hexadecimal digits (a character beyond ASCII byte by byte).
std::string encode_component(std::string_view text);

struct NotePaths {
    std::string detail;        // "/v1/recordings/<id>/detail"
    std::string organization;  // "/v1/recordings/<id>/organization"
};
// The id encoded, so that it stays one segment whatever it holds.
NotePaths note_paths(std::string_view note_id);

// The list page after the one that gave this cursor: "/v1/recordings?limit=100&cursor=<encoded>".
std::string list_page_after(std::string_view cursor);

}  // namespace velto::core::sync
