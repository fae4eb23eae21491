/*
 * Builds request paths as plain strings. Ids and cursors go through encode_component first, so a
 * slash or ampersand inside one cannot change the shape of the path or query.
 */
#include "core/sync/paths.h"

namespace velto::core::sync {
namespace {

bool is_kept(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string encode_component(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would index outside kHex. As
        // unsigned, 0xC3 gives 12 and 3, written "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (is_kept(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

NotePaths note_paths(std::string_view note_id) {
    const std::string base = std::string(kFirstListPage) + "/" + encode_component(note_id);
    return {base + "/detail", base + "/organization"};
}

std::string list_page_after(std::string_view cursor) {
    return std::string(kFirstListPage) + "?limit=100&cursor=" + encode_component(cursor);
}

}  // namespace velto::core::sync
