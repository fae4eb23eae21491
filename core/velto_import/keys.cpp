/*
 * Turns a user, a recorder and a file's place on it into the stable strings that other import code
 * stores and compares, and checks or reads such strings back. The same take must yield the same
 * text on every run, so most functions normalise first (mac12 for the recorder) and then join or
 * hash. row_id hashes what take_key builds, so a change to either spelling renames rows and their
 * kept audio. device_take_key is a separate format with a length limit, whose last field
 * device_take_key_size recovers. Nothing here touches a file or keeps state.
 */
#include "core/velto_import/keys.h"

#include <fmt/format.h>

#include <vector>

#include "core/base/encoding.h"
#include "core/base/unicode.h"
#include "core/velto_import/labels.h"

namespace velto::core::velto_import {
namespace {

constexpr std::size_t kDeviceKeyUnits = 200;
// Leaves 20 of the 200 units for the suffix of a shortened key: "~", eight hash digits, ":" and
// ten digits of size.
constexpr std::size_t kDeviceKeyKept = 180;

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Expects digits only and does not check; stamp_from_name passes at most four, so the sum cannot
// overflow.
std::uint32_t digits(std::string_view text) {
    std::uint32_t n = 0;
    for (char c : text) n = n * 10 + static_cast<std::uint32_t>(c - '0');
    return n;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// "a.opus" and ".opus" have one; "a." and "a.v-1" do not.
bool has_extension(std::string_view part) {
    const auto dot = part.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == part.size()) return false;
    for (char c : part.substr(dot + 1))
        if (!is_ascii_alnum(c)) return false;
    return true;
}

std::u16string utf16_units(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        char32_t c = base::char_at(text, i, &next);
        i = next;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: 0x3D in the high ten bits and 0x200 in the low ten,
            // giving D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Back to UTF-8; a surrogate without its other half becomes U+FFFD.
std::string utf8_of(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            base::append_char(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            base::append_char(out, 0xFFFD);
        } else {
            base::append_char(out, u);
        }
    }
    return out;
}

// Mixes in whole UTF-16 units, not bytes, so text beyond ASCII hashes differently from a bytewise
// FNV-1a over UTF-8. The product wraps at 32 bits by design of the hash.
std::uint32_t fnv1a(std::u16string_view units) {
    std::uint32_t h = 2166136261u;
    for (char16_t u : units) {
        h ^= static_cast<std::uint32_t>(u);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

// Separators are dropped wherever they stand, and the length is checked afterwards:
// "aa:bb-cc:dd:ee:ff" becomes "AABBCCDDEEFF".
std::optional<std::string> mac12(std::string_view text) {
    std::string out;
    for (char c : base::trim_white(text)) {
        if (c == '-' || c == ':') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    if (out.size() != 12) return std::nullopt;
    for (char c : out)
        if (!is_upper_hex(c)) return std::nullopt;
    return out;
}

std::string take_key(std::string_view user_id, std::string_view recorder, std::string_view dir, std::string_view name) {
    const auto id = mac12(recorder);
    std::string key = "ble|";
    key += user_id;
    key += '|';
    // A recorder that is no 12-digit address goes in exactly as given, so its spellings are not
    // merged.
    key += id ? std::string_view(*id) : recorder;
    key += '|';
    key += dir;
    key += '/';
    key += name;
    return key;
}

std::string row_id(std::string_view user_id, std::string_view recorder, std::string_view dir, std::string_view name) {
    return base::sha256_hex(take_key(user_id, recorder, dir, name)).substr(0, 32);
}

// The label is part of the hashed text: changing it would move every user to another import
// folder.
std::string owner_tag(std::string_view user_id) {
    std::string input(kOwnerTagLabel);
    input += user_id;
    return "user-" + base::sha256_hex(input).substr(0, 32);
}

// Upper-case digits are refused. kept_copy_path relies on this test before it makes a file name of
// the id, and parse_removed_ids uses it to judge each line.
bool is_row_id(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!(is_digit(c) || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::pair<std::uint64_t, std::string> sha256_hex(std::string_view bytes) {
    return {bytes.size(), base::sha256_hex(bytes)};
}

// Finds eight digits, at most one '_' or '-', then six more: "REC_20240229-235959.opus" gives 29
// February 2024, 23:59:59.
std::optional<Stamp> stamp_from_name(std::string_view name) {
    const auto all_digits = [&](std::size_t at, std::size_t n) {
        if (at + n > name.size()) return false;
        for (std::size_t k = at; k < at + n; ++k)
            if (!is_digit(name[k])) return false;
        return true;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!all_digits(i, 8)) continue;
        std::size_t time_at = i + 8;
        if (!all_digits(time_at, 6) && time_at < name.size() && (name[time_at] == '_' || name[time_at] == '-'))
            ++time_at;
        if (!all_digits(time_at, 6)) continue;
        const Stamp s{static_cast<std::int32_t>(digits(name.substr(i, 4))),
                      digits(name.substr(i + 4, 2)),
                      digits(name.substr(i + 6, 2)),
                      digits(name.substr(time_at, 2)),
                      digits(name.substr(time_at + 2, 2)),
                      digits(name.substr(time_at + 4, 2))};
        // The first match decides, with no search further on: "9920240229235959" matches at its
        // start as year 9920 and gives none.
        if (!valid_stamp(s)) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

bool valid_stamp(const Stamp& s) {
    // The month must be checked before it indexes kDays below.
    if (s.year < 2020 || s.year > 2100 || s.month < 1 || s.month > 12) return false;
    static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2100 divides by 100 but not by 400, so its February has 28 days.
    const bool leap = (s.year % 4 == 0 && s.year % 100 != 0) || s.year % 400 == 0;
    const std::uint32_t days = s.month == 2 && leap ? 29 : kDays[s.month - 1];
    return s.day >= 1 && s.day <= days && s.hour <= 23 && s.minute <= 59 && s.second <= 59;
}

std::string recorder_path(std::string_view dir, std::string_view name) {
    const std::string joined = std::string(dir) + "/" + std::string(name);
    std::vector<std::string_view> parts;
    // The parts are views into `joined`, which must stay alive and unchanged until the result is
    // built.
    std::string_view rest = joined;
    while (!rest.empty()) {
        const auto cut = rest.find_first_of("/\\");
        const auto part = rest.substr(0, cut);
        if (!part.empty()) parts.push_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    if (parts.empty()) return joined;
    const bool extension = has_extension(parts.back());
    std::vector<std::string_view> kept;
    std::size_t record = 0;
    while (record < parts.size() && !equals_ignoring_ascii_case(parts[record], "RECORD")) ++record;
    // Everything up to the first RECORD folder, in any ASCII case, is dropped: "/mnt/Record/2024"
    // with "a.opus" gives "RECORD/2024/a.opus". With nothing after RECORD the joined path is
    // returned untouched.
    if (record < parts.size()) {
        kept.assign(parts.begin() + static_cast<std::ptrdiff_t>(record) + 1, parts.end());
        if (kept.empty()) return joined;
    } else {
        // A lone file name with an extension stays bare, while a lone "a" becomes "RECORD/a.opus".
        if (parts.size() == 1 && extension) return std::string(parts[0]);
        kept = parts;
    }
    std::string out = "RECORD";
    for (const auto part : kept) {
        out += '/';
        out += part;
    }
    if (!extension) out += ".opus";
    return out;
}

std::optional<std::string> device_take_key(std::string_view recorder, std::string_view dir, std::string_view name,
                                           std::uint64_t size) {
    const auto id = mac12(recorder);
    if (!id || size == 0) return std::nullopt;
    // The file's own path: for the recorder's own names (RECORD/<stamp>.opus) it is their canonical
    // recorder path, so their keys stay the ones the account already holds; any other file (another
    // folder, another case, no extension) keeps a path no other file of the recorder can have.
    const std::string path = std::string(dir) + "/" + std::string(name);
    const std::string text = fmt::format("dev:{}:{}:{}", *id, path, size);
    const std::u16string units = utf16_units(text);
    if (units.size() <= kDeviceKeyUnits) return text;
    std::u16string cut = units.substr(0, kDeviceKeyKept);
    // The hash covers the whole text, so long paths that share their first 180 units still get
    // different suffixes, barring a hash collision. A surrogate pair split by the cut becomes
    // U+FFFD, which is still one unit.
    cut += utf16_units(fmt::format("~{:08x}:{}", fnv1a(units), size));
    return utf8_of(std::u16string_view(cut).substr(0, kDeviceKeyUnits));
}

// Reads the digits after the last colon, since the path before it may hold colons too.
std::optional<std::uint64_t> device_take_key_size(std::string_view key) {
    const auto colon = key.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == key.size()) return std::nullopt;
    std::uint64_t size = 0;
    for (const char c : key.substr(colon + 1)) {
        // Tested before multiplying, so the next digit cannot overflow: 18446744073709551609 is
        // the largest size accepted.
        if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) return std::nullopt;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return size;
}

}  // namespace velto::core::velto_import
