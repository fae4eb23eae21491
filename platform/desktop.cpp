#include "platform/desktop.h"

#include <algorithm>
#include <array>

namespace velto::platform {
namespace {

constexpr std::array<std::string_view, 13> kRemoteClients = {
    "mstsc.exe",      "msrdc.exe",       "cdviewer.exe",         "wfica32.exe",
    "vmconnect.exe",  "vmware-view.exe", "vmware-remotemks.exe", "virtualboxvm.exe",
    "rdcman.exe",     "mremoteng.exe",   "royalts.exe",          "anydesk.exe",
    "teamviewer.exe",
};

constexpr std::array<std::string_view, 4> kLiveCopyFormats = {"biff5", "biff8", "biff12", "xml spreadsheet"};

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    const std::string_view trimmed = trim_ascii(name);
    return std::ranges::any_of(list, [&](std::string_view item) { return same_ascii_case_blind(trimmed, item); });
}

constexpr bool is_win_or_alt(std::uint16_t key) {
    return key == vk::kLWin || key == vk::kRWin || key == vk::kLAlt || key == vk::kRAlt;
}

std::vector<KeyEvent> ctrl_with(std::span<const std::uint16_t> held, std::uint16_t key) {
    std::vector<KeyEvent> events = release_events(held);
    events.push_back(KeyEvent::key(vk::kLCtrl, KeyEvent::Direction::Down));
    events.push_back(KeyEvent::key(key, KeyEvent::Direction::Down));
    events.push_back(KeyEvent::key(key, KeyEvent::Direction::Up));
    events.push_back(KeyEvent::key(vk::kLCtrl, KeyEvent::Direction::Up));
    return events;
}

// One code point of UTF-8 from `i`, U+FFFD for an ill-formed sequence (one byte consumed).
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0)
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string units_to_utf8(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::u16string units_of_bytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return units;
}

}  // namespace

std::vector<KeyEvent> release_events(std::span<const std::uint16_t> held) {
    std::vector<KeyEvent> events;
    if (std::ranges::any_of(held, is_win_or_alt)) {
        events.push_back(KeyEvent::key(vk::kUnassigned, KeyEvent::Direction::Down));
        events.push_back(KeyEvent::key(vk::kUnassigned, KeyEvent::Direction::Up));
    }
    for (std::uint16_t key : held) events.push_back(KeyEvent::key(key, KeyEvent::Direction::Up));
    return events;
}

std::vector<KeyEvent> paste_key_events(std::span<const std::uint16_t> held) { return ctrl_with(held, vk::kV); }

std::vector<KeyEvent> copy_key_events(std::span<const std::uint16_t> held) { return ctrl_with(held, vk::kC); }

std::u16string utf16_units(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = decode_utf8(text, i);
        if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    return units;
}

std::string clipboard_text_bytes(std::string_view text) {
    const std::u16string units = utf16_units(text);
    std::u16string with_cr;
    with_cr.reserve(units.size() + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\n' && (i == 0 || units[i - 1] != u'\r')) with_cr += u'\r';
        with_cr += units[i];
    }
    with_cr += u'\0';
    std::string bytes;
    bytes.reserve(with_cr.size() * 2);
    for (char16_t u : with_cr) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string text_from_clipboard_bytes(std::string_view bytes) {
    std::u16string units = units_of_bytes(bytes);
    if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    return units_to_utf8(units);
}

std::string utf16_bytes_to_utf8(std::string_view bytes) { return units_to_utf8(units_of_bytes(bytes)); }

std::string lossy_utf8_bytes(std::string_view bytes) {
    // By way of UTF-16, which keeps every valid sequence.
    std::string le;
    for (char16_t u : utf16_units(bytes)) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
    }
    return utf16_bytes_to_utf8(le);
}

bool is_remote_client(std::string_view exe) { return listed(kRemoteClients, exe); }

bool is_live_copy_owner(std::string_view exe) { return same_ascii_case_blind(trim_ascii(exe), "excel.exe"); }

bool is_live_copy_format(std::string_view format_name) {
    return std::ranges::any_of(kLiveCopyFormats,
                               [&](std::string_view f) { return same_ascii_case_blind(format_name, f); });
}

bool is_unkept_format(std::uint32_t format) {
    switch (format) {
        case 2:    // CF_BITMAP
        case 3:    // CF_METAFILEPICT
        case 9:    // CF_PALETTE
        case 14:   // CF_ENHMETAFILE
        case 128:  // CF_OWNERDISPLAY
        case 130:  // CF_DSPBITMAP
        case 131:  // CF_DSPMETAFILEPICT
        case 142:  // CF_DSPENHMETAFILE
            return true;
        default: return format >= 512 && format <= 1023;
    }
}

}  // namespace velto::platform
