/*
 * Translates between the recorder's text messages and typed values, in both directions. Incoming
 * text is cut at each "MCU&" by split_answers, parse_message turns a piece into fields, and the
 * entry, size and recording-state readers each judge one parsed reply. Outgoing "APP&" commands
 * are built only from names, stamps and keys that pass their checks, so that a value cannot add a
 * field of its own. Nothing is kept between calls, and input that does not fit shows in the return
 * value.
 */
#include "core/recorder/wire.h"

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::recorder {
namespace {

constexpr std::string_view kMarker = "MCU&";

bool is_trimmed_byte(char c) { return c == '\0' || c == '\n' || c == '\r' || c == ' '; }

// A signed decimal number with at most one sign; none on anything else or an overflow.
std::optional<std::int64_t> read_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The negative side reaches one further, so that INT64_MIN can be read.
    const std::uint64_t limit = negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX};
    // read_unsigned accepts a plus of its own, so without this test "-+5" would read as -5.
    if (text.empty() || text[0] == '+') return std::nullopt;
    auto n = wire::read_unsigned(text, limit);
    if (!n) return std::nullopt;
    // INT64_MIN is given directly: its magnitude does not fit in int64_t, and negating the cast
    // value would overflow.
    if (negative) return *n == std::uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<std::int64_t>(*n);
    return static_cast<std::int64_t>(*n);
}

// A missing field reads as empty, which spares callers a size check. The view points into m and
// must not outlive it.
std::string_view field(const McuReply& m, std::size_t i) {
    return i < m.fields.size() ? std::string_view{m.fields[i]} : std::string_view{};
}

std::string_view trimmed_field(const McuReply& m, std::size_t i) { return base::trim_white(field(m, i)); }

}  // namespace

// Text ahead of the first marker is dropped, and a piece without a word is skipped: "xMCU&STE&0
// MCU&U&10" gives {STE, 0} and {U, 10}. A message ends only at the next marker or the end of the
// text, so the caller must pass whole messages.
std::vector<McuReply> link::split_answers(std::string_view text) {
    std::vector<McuReply> out;
    auto at = text.find(kMarker);
    while (at != std::string_view::npos) {
        const auto next = text.find(kMarker, at + kMarker.size());
        const auto piece = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (auto m = wire::parse_message(piece)) out.push_back(std::move(*m));
        at = next;
    }
    return out;
}

bool wire::is_command_safe_name(std::string_view name) { return !name_fault(name); }

std::optional<std::string_view> wire::name_fault(std::string_view name) {
    if (name.empty()) return "no name";
    if (name.size() > 64) return "a name of more than 64 bytes";
    for (unsigned char c : name) {
        if (c == ' ') return "a name with a space";
        if (c < 0x21 || c > 0x7E) return "a name with a byte that is not printable";
        // & separates fields: a name "a&b" would arrive as two of them.
        if (c == '&') return "a name with &";
    }
    return std::nullopt;
}

bool wire::is_plain_entry_name(std::string_view name) {
    if (!is_command_safe_name(name) || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

// Empty fields are kept so that positions hold: "MCU&F&&x" gives {F, "", x}. A reply that is
// returned has a non-empty first field; a bare "MCU&" gives none.
std::optional<McuReply> wire::parse_message(std::string_view piece) {
    while (!piece.empty() && is_trimmed_byte(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_trimmed_byte(piece.back())) piece.remove_suffix(1);
    if (piece.size() < kMarker.size() || !piece.starts_with(kMarker)) return std::nullopt;
    piece.remove_prefix(kMarker.size());
    McuReply m;
    for (;;) {
        const auto amp = piece.find('&');
        m.fields.emplace_back(piece.substr(0, amp));
        if (amp == std::string_view::npos) break;
        piece.remove_prefix(amp + 1);
    }
    if (m.fields[0].empty()) return std::nullopt;
    return m;
}

// Checks the shape only: any 14 digits pass.
std::optional<std::string> wire::set_time_command(std::string_view stamp) {
    if (stamp.size() != 14) return std::nullopt;
    for (char c : stamp)
        if (c < '0' || c > '9') return std::nullopt;
    return "APP&T&" + std::string(stamp);
}

// An entry from parse_unaskable_entry gives none here and in download_command, because its name
// fails the same check.
std::optional<std::string> wire::delete_command(std::string_view dir, std::string_view name) {
    if (!is_command_safe_name(dir) || !is_command_safe_name(name)) return std::nullopt;
    return "APP&D&" + std::string(dir) + "&" + std::string(name);
}

std::optional<std::string> wire::download_command(std::string_view dir, std::string_view name) {
    if (!is_command_safe_name(dir) || !is_command_safe_name(name)) return std::nullopt;
    return "APP&U&" + std::string(dir) + "&" + std::string(name);
}

std::optional<std::string> wire::list_command(std::string_view dir) {
    if (!is_command_safe_name(dir)) return std::nullopt;
    return "APP&LIST&" + std::string(dir);
}

// Upper-case digits are lowered, so one key has one spelling on the wire. The result holds the key
// itself; log lines use kKeyCommandLogText in its place.
std::optional<std::string> wire::key_command(std::string_view key_hex) {
    if (key_hex.size() != 32) return std::nullopt;
    std::string out = "APP&SK&";
    for (char c : key_hex) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::optional<std::uint64_t> wire::read_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n never passes max. With max 4294967295 and n 429496729, a
        // digit 5 is taken and a 6 refused, as (max - 6) / 10 is 429496728. max must be at least
        // 9, or max - d could wrap.
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Fields after the fourth are ignored. An unreadable or too large length becomes 0 seconds, so the
// file stays in the listing.
std::optional<FileEntry> wire::parse_file_entry(const McuReply& m) {
    if (m.fields.size() < 4 || m.fields[0] != "F") return std::nullopt;
    if (!is_command_safe_name(m.fields[1]) || !is_command_safe_name(m.fields[2])) return std::nullopt;
    const auto seconds = read_unsigned(m.fields[3], UINT32_MAX);
    return FileEntry{m.fields[1], m.fields[2], static_cast<std::uint32_t>(seconds.value_or(0))};
}

// Takes only names that parse_file_entry refuses, such as "my take", and marks them with the
// closing false. Exactly four fields are required, because a name with & arrives split and its
// parts cannot be told from the fields after it.
std::optional<FileEntry> wire::parse_unaskable_entry(const McuReply& m) {
    if (m.fields.size() != 4 || m.fields[0] != "F" || !is_plain_entry_name(m.fields[1])) return std::nullopt;
    const std::string_view name = m.fields[2];
    if (is_command_safe_name(name) || name.empty() || name.size() > 255 || name == "." || name == ".." ||
        !base::is_valid_utf8(name))
        return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return std::nullopt;
    const auto seconds = read_unsigned(m.fields[3], UINT32_MAX);
    return FileEntry{m.fields[1], std::string(name), static_cast<std::uint32_t>(seconds.value_or(0)), false};
}

// Tests the same conditions as parse_file_entry, so it gives none exactly when that one accepts
// the entry.
std::optional<std::string_view> wire::file_entry_fault(const McuReply& m) {
    if (m.fields.size() < 4 || m.fields[0] != "F") return "an entry without its fields";
    if (auto fault = name_fault(m.fields[1])) return fault;
    return name_fault(m.fields[2]);
}

std::optional<std::uint64_t> wire::reply_number(const McuReply& m, std::string_view word) {
    if (m.fields.size() < 2 || m.fields[0] != word) return std::nullopt;
    return read_unsigned(m.fields[1]);
}

// An announced size of 0 is still a Size answer; only "ERR" counts as a refusal.
SizeAnswer wire::read_size_answer(const McuReply& m) {
    if (m.fields.size() < 2 || m.fields[0] != "U") return {};
    if (m.fields[1] == "ERR") return SizeAnswer{SizeAnswer::Kind::Refused, 0};
    if (auto n = read_unsigned(m.fields[1])) return SizeAnswer{SizeAnswer::Kind::Size, *n};
    return {};
}

// "STE&0" is the one STE form that is no event; "STE&1" or an STE with further fields is.
bool wire::is_record_event(const McuReply& m) {
    const auto w = m.word();
    if (w == "RT" || w == "AUTO" || w == "STA" || w == "STO") return true;
    if (w == "STE") return !(m.fields.size() == 2 && m.fields[1] == "0");
    return false;
}

// The name must be fit for a command. RT needs its third field, since the two-field "RT&0" reports
// that nothing is being recorded.
std::optional<std::string> recording_state::take_name(const McuReply& m) {
    const auto w = m.word();
    if (!((w == "RT" && m.fields.size() >= 3) || (w == "STA" && m.fields.size() >= 2))) return std::nullopt;
    const auto name = trimmed_field(m, 1);
    if (!wire::is_command_safe_name(name) || name == "0") return std::nullopt;
    return std::string(name);
}

// Looser than take_name: "STA&my take" gives its name here and none there.
std::optional<std::string> recording_state::started_take_name(const McuReply& m) {
    if (m.word() != "STA" || m.fields.size() < 2) return std::nullopt;
    const auto name = trimmed_field(m, 1);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// Narrower than from_message: "REC&ERR" is NotRecording there but Unknown here. An AUTO reply,
// though, may carry extra fields here.
RecordState recording_state::from_control_reply(const McuReply& m) {
    const auto w = m.word();
    if (w == "AUTO" && m.fields.size() >= 2) {
        if (m.fields[1] == "STA") return RecordState::Recording;
        if (m.fields[1] == "STO") return RecordState::NotRecording;
    }
    if (w == "STA" && !trimmed_field(m, 1).empty()) return RecordState::Recording;
    if (w == "STO") return RecordState::NotRecording;
    return RecordState::Unknown;
}

RecordState recording_state::from_message(const McuReply& m) {
    const auto w = m.word();
    const auto n = m.fields.size();
    if (w == "STA") return trimmed_field(m, 1).empty() ? RecordState::Unknown : RecordState::Recording;
    if (w == "AUTO" && n == 2 && m.fields[1] == "STA") return RecordState::Recording;
    if (w == "AUTO" && n == 2 && m.fields[1] == "STO") return RecordState::NotRecording;
    if (w == "STO") return RecordState::NotRecording;
    if ((w == "DISK" || w == "REC") && n >= 2 && m.fields[1] == "ERR") return RecordState::NotRecording;
    if (w == "RT") {
        if (n == 2 && m.fields[1] == "0") return RecordState::NotRecording;
        // "RT&a&12" is Recording; a negative or unreadable third field leaves the state Unknown.
        if (n >= 3 && !m.fields[1].empty()) {
            const auto secs = read_signed(trimmed_field(m, 2));
            if (secs && *secs >= 0) return RecordState::Recording;
        }
        return RecordState::Unknown;
    }
    if (w == "STE") {
        const auto v = read_signed(trimmed_field(m, 1));
        // Only 1 means Recording; any other readable number is NotRecording, and an absent or
        // unreadable one falls through to Unknown.
        if (n >= 2 && v) return *v == 1 ? RecordState::Recording : RecordState::NotRecording;
    }
    return RecordState::Unknown;
}

}  // namespace velto::core::recorder
