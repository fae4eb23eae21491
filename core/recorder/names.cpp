#include "core/recorder/names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/unicode.h"

namespace velto::core::recorder {
namespace {

struct rn_ListedRecorder {
    std::string_view id_end;
    RecorderColour colour;
};
constexpr std::array<rn_ListedRecorder, 2> kListedRecorders = {{
    {"d5bdc7", RecorderColour::Silver},
    {"4d49e1", RecorderColour::Navy},
}};

constexpr std::array<std::string_view, 4> kPossessiveEnds = {"'s velto recorder", "'s mirt recorder", "'s velto",
                                                             "'s mirt"};

bool rn_is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool rn_is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool rn_is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string rn_without_separators(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ':' && c != '-') out.push_back(c);
    return out;
}

// The last n characters of the text, or none when it has fewer.
std::optional<std::string_view> rn_last_chars(std::string_view text, std::size_t n) {
    std::size_t at = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (at == 0) return std::nullopt;
        at = base::prev_char_start(text, at);
    }
    return text.substr(at);
}

std::optional<RecorderColour> rn_listed_colour(std::string_view text) {
    const auto end = rn_last_chars(text, 6);
    if (!end) return std::nullopt;
    const std::string lower = base::to_lower(*end);
    for (const auto& row : kListedRecorders)
        if (row.id_end == lower) return row.colour;
    return std::nullopt;
}

bool rn_is_factory_style(std::string_view t) {
    if (t.starts_with("MIRT_") || t.starts_with("VELTO_")) return true;
    if (t.size() >= 4 && t.starts_with("MRT") && rn_is_ascii_digit(t[3])) return true;
    constexpr std::string_view kQrx = "QRX07_4410_";
    return t.size() >= 12 && t.starts_with(kQrx) &&
           std::all_of(t.begin() + kQrx.size(), t.end(), [](char c) { return c == '_' || rn_is_hex(c); });
}

bool rn_is_possessive(std::string_view t) {
    const std::string lower = base::to_lower(t);
    for (auto end : kPossessiveEnds)
        if (lower.size() > end.size() && lower.ends_with(end)) return true;
    return false;
}

std::string rn_generic_name(std::optional<std::string_view> name, std::string_view id) {
    switch (colour(name, id)) {
        case RecorderColour::LightBlue: return "Glasmere velto";
        case RecorderColour::Navy: return "Tiefholm velto";
        case RecorderColour::Silver: return "Frostgrat velto";
        default: return "velto";
    }
}

std::vector<std::string_view> rn_split_underscores(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find('_', start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string_view colour_word(RecorderColour colour) {
    switch (colour) {
        case RecorderColour::Navy: return "navy";
        case RecorderColour::Silver: return "silver";
        default: return "lightblue";
    }
}

std::string display_name(std::optional<std::string_view> name, std::string_view id) {
    if (!name) return rn_generic_name(name, id);
    const std::string_view t = base::trim_white(*name);
    if (t.empty()) return rn_generic_name(name, id);
    const std::string_view trimmed_id = base::trim_white(id);
    if (!trimmed_id.empty() &&
        base::to_lower(rn_without_separators(t)) == base::to_lower(rn_without_separators(trimmed_id)))
        return rn_generic_name(name, id);
    if (rn_is_factory_style(t) || rn_is_possessive(t)) return rn_generic_name(name, id);
    return std::string(t);
}

RecorderColour colour(std::optional<std::string_view> name, std::string_view id) {
    if (name)
        if (auto c = rn_listed_colour(base::trim_white(*name))) return *c;
    const std::string clean_id = rn_without_separators(base::trim_white(id));
    if (auto c = rn_listed_colour(clean_id)) return *c;
    if (name) {
        const auto code = colour_code(*name);
        if (code == "LBL") return RecorderColour::LightBlue;
        if (code == "NVY") return RecorderColour::Navy;
        if (code == "SLV") return RecorderColour::Silver;
    }
    return RecorderColour::None;
}

std::optional<std::string> colour_code(std::string_view name) {
    const auto parts = rn_split_underscores(base::trim_white(name));
    if (parts.size() != 3 || (parts[0] != "MIRT" && parts[0] != "VELTO")) return std::nullopt;
    if (parts[1].empty() || !std::all_of(parts[1].begin(), parts[1].end(), rn_is_ascii_letter)) return std::nullopt;
    if (parts[2].empty() || !std::all_of(parts[2].begin(), parts[2].end(), rn_is_hex)) return std::nullopt;
    std::string code(parts[1]);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return code;
}

std::optional<std::string> id_tail(std::string_view advertised_name) {
    const std::string_view t = base::trim_white(advertised_name);
    const std::size_t at = t.rfind('_');
    const std::string tail = base::to_upper(at == std::string_view::npos ? t : t.substr(at + 1));
    if (tail.size() < 8 || tail.size() > 12 || !std::all_of(tail.begin(), tail.end(), rn_is_hex)) return std::nullopt;
    return tail;
}

TailMatch tail_matches_id(std::string_view advertised_name, std::string_view full_id, bool address_not_public) {
    const auto tail = id_tail(advertised_name);
    if (!tail || tail->size() < 10) return TailMatch::NoTail;
    if (base::to_upper(full_id).ends_with(*tail))
        return address_not_public ? TailMatch::MatchNotPublic : TailMatch::Match;
    return TailMatch::Mismatch;
}

}  // namespace velto::core::recorder
