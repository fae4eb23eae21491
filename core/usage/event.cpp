/*
 * Decides what a usage event may contain and writes it as JSON. build_event runs filter, which
 * admits only names, keys and text values listed in the tables below and refuses the whole event
 * otherwise; it then adds a fresh id, the time and the run's shared ids. Text values that pass are
 * views of the static tables, not of the caller's strings, so a queued event can outlive its input
 * and to_json can quote them without escaping. A new event, key or value must therefore be added
 * to its table before it can be recorded.
 */
#include "core/usage/event.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

namespace velto::core::usage {
namespace {

using namespace std::string_view_literals;

constexpr std::array kEvents = {
    "app_opened"sv,        "app_backgrounded"sv,     "screen_viewed"sv,          "control_used"sv,
    "error_shown"sv,       "settings_changed"sv,     "signin_completed"sv,       "signout_done"sv,
    "dictation_started"sv, "dictation_completed"sv,  "dictation_failed"sv,       "voice_edit_used"sv,
    "recording_started"sv, "recording_paused"sv,     "recording_completed"sv,    "recording_failed"sv,
    "update_installed"sv,  "onboarding_completed"sv, "onboarding_step_viewed"sv,
};

// The tables are split by value type, and a key may stand in more than one: "value" is accepted as
// true or false here and as one of kValues when it is text, but as a number it is refused.
constexpr std::array kBoolKeys = {"value"sv, "cold"sv};
constexpr std::array kNumberKeys = {"word_count"sv, "file_count"sv, "duration_seconds"sv, "session_seconds"sv};

constexpr std::array kVia = {"click"sv, "key"sv, "menu"sv};
constexpr std::array kScreens = {
    "home_signed_out"sv, "home_signed_in"sv, "web_window"sv, "web_window_local"sv, "call_offer"sv, "still_recording"sv,
    "meeting_consent"sv, "welcome"sv,        "tray"sv,       "keyboard"sv};
constexpr std::array kMethods = {"code"sv, "google"sv, "apple"sv, "sso"sv};
constexpr std::array kOrigins = {"mic"sv, "system"sv, "device"sv};
constexpr std::array kValues = {"raw"sv,    "light"sv, "standard"sv, "strong"sv, "local"sv,
                                "server"sv, "de"sv,    "en"sv,       "auto"sv};
constexpr std::array kCodes = {
    "speech_model"sv,    "speech_processor"sv, "speech_engine"sv,   "sign_in_first"sv,
    "sign_in_expired"sv, "consent_required"sv, "quota"sv,           "busy"sv,
    "offline"sv,         "network_blocked"sv,  "transcription"sv,   "no_microphone"sv,
    "mic_privacy"sv,     "mic_in_use"sv,       "microphone"sv,      "no_sound"sv,
    "not_heard"sv,       "updating"sv,         "closing"sv,         "disk_full"sv,
    "start_failed"sv,    "save_failed"sv,      "web_open_failed"sv, "other"sv,
};
constexpr std::array kSteps = {"introduction"sv, "first_dictation"sv};
constexpr std::array kSettings = {"shortcut"sv,        "cleanup"sv,          "speech_mode"sv,
                                  "language"sv,        "meeting_language"sv, "ui_language"sv,
                                  "launch_at_login"sv, "play_sounds"sv,      "offer_meeting_notes"sv,
                                  "microphone"sv,      "voice_edit"sv};
constexpr std::array kControls = {
    "tray_icon"sv,
    "tray_open"sv,
    "tray_home"sv,
    "tray_meeting_start"sv,
    "tray_connect_velto"sv,
    "tray_meeting_stop"sv,
    "tray_pause"sv,
    "tray_resume"sv,
    "tray_update"sv,
    "tray_settings"sv,
    "tray_check_updates"sv,
    "tray_download_latest"sv,
    "tray_sign_in"sv,
    "tray_sign_out"sv,
    "tray_quit"sv,
    "tray_paste_last"sv,
    "tray_recent_note"sv,
    "shortcut_dictation"sv,
    "shortcut_voice_edit"sv,
    "shortcut_paste_last"sv,
    "home_sign_in"sv,
    "home_sign_in_org_submit"sv,
    "home_sign_out"sv,
    "home_open_web"sv,
    "home_language_toggle"sv,
    "home_meeting_start"sv,
    "home_meeting_stop"sv,
    "home_meeting_pause"sv,
    "home_meeting_resume"sv,
    "home_meeting_agree_start"sv,
    "home_retry_uploads"sv,
    "home_open_folder"sv,
    "home_delete_waiting"sv,
    "home_clear_history"sv,
    "home_history_copy"sv,
    "home_retry_dictation"sv,
    "home_discard_dictation"sv,
    "home_grant_consent"sv,
    "home_first_run_ok"sv,
    "home_legal"sv,
    "call_offer_accepted"sv,
    "still_end"sv,
    "still_keep_going"sv,
};
// Changing one of these three lists means changing its count here too, or the build stops.
static_assert(kEvents.size() == 19 && kCodes.size() == 24 && kControls.size() == 43);

// One key that takes text and the closed list of texts it may take. The span only refers to a
// table above, which has static storage.
struct TextKey {
    std::string_view key;
    std::span<const std::string_view> values;
};
const std::array<TextKey, 10> kTextKeys = {{
    {"via", kVia},
    {"screen", kScreens},
    {"from_screen", kScreens},
    {"method", kMethods},
    {"origin", kOrigins},
    {"value", kValues},
    {"code", kCodes},
    {"step", kSteps},
    {"control", kControls},
    {"setting", kSettings},
}};

// Compared with the single words of a property key, not with its value: the control
// "tray_recent_note" is fine as a value, while a key "recent_note" is refused.
constexpr std::array kPersonalWords = {"email"sv,      "name"sv, "phone"sv,   "title"sv,  "text"sv,
                                       "transcript"sv, "note"sv, "content"sv, "address"sv};

// Maps the application's text keys to the coarser codes of kCodes; several keys may share a code,
// as "error.quotaDaily" and "error.quotaUsage" both give "quota". Each code on the right must also
// stand in kCodes, or filter refuses the event that carries it as BadValue.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kErrorCodes = {{
    {"error.busy", "busy"},
    {"error.quota", "quota"},
    {"error.quotaDaily", "quota"},
    {"error.quotaUsage", "quota"},
    {"error.offline", "offline"},
    {"signin.expired", "sign_in_expired"},
    {"error.signInFirst", "sign_in_first"},
    {"error.signInNeeded", "sign_in_first"},
    {"error.micInUse", "mic_in_use"},
    {"error.micPrivacy", "mic_privacy"},
    {"error.microphone", "microphone"},
    {"error.noMicrophone", "no_microphone"},
    {"error.speechModel", "speech_model"},
    {"error.speechEngine", "speech_engine"},
    {"error.speechProcessor", "speech_processor"},
    {"error.transcription", "transcription"},
    {"error.consentRequired", "consent_required"},
    {"network.refused", "network_blocked"},
    {"network.proxyAuth", "network_blocked"},
    {"network.certificate", "network_blocked"},
    {"dictation.noSound", "no_sound"},
    {"dictation.notHeard", "not_heard"},
    {"meeting.updating", "updating"},
    {"meeting.closing", "closing"},
    {"meeting.diskFull", "disk_full"},
    {"meeting.startFailed", "start_failed"},
    {"meeting.saveFailed", "save_failed"},
    {"meeting.failed", "save_failed"},
    {"web.openFailed", "web_open_failed"},
}};

// The table's own copy of the text when it is listed.
template <std::size_t N>
std::optional<std::string_view> listed(const std::array<std::string_view, N>& list, std::string_view text) {
    for (auto entry : list)
        if (entry == text) return entry;
    return std::nullopt;
}
// For the lists reached through kTextKeys, whose differing lengths are hidden behind spans.
std::optional<std::string_view> listed(std::span<const std::string_view> list, std::string_view text) {
    for (auto entry : list)
        if (entry == text) return entry;
    return std::nullopt;
}

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return lower(c) || digit(c) || (c >= 'A' && c <= 'Z'); }

bool well_formed_key(std::string_view key) {
    // The length test comes first, so front() is never called on an empty key. "word_count"
    // passes; "x", "_cold" and "Cold" don't.
    if (key.size() < 2 || key.size() > 64 || !lower(key.front())) return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return lower(c) || digit(c) || c == '_'; });
}

// Gives the property with the table's own key, or none when the key isn't listed for this type of
// value or the text isn't listed for this key. For example "via" with "menu" is kept, "via" with
// "mouse" is not, and neither is "word_count" with the text "3".
std::optional<KeptProperty> kept(std::string_view key, const UsageValue& value) {
    switch (value.kind()) {
        case UsageValue::Kind::Bool:
            if (auto k = listed(kBoolKeys, key)) return KeptProperty{*k, value.boolean()};
            return std::nullopt;
        case UsageValue::Kind::Number:
            if (auto k = listed(kNumberKeys, key)) return KeptProperty{*k, value.number()};
            return std::nullopt;
        case UsageValue::Kind::Text: {
            // Every listed text is far shorter than this, so a long one is turned away before any
            // comparison.
            if (value.text().size() > 128) return std::nullopt;
            for (const auto& text_key : kTextKeys)
                if (text_key.key == key) {
                    if (auto v = listed(text_key.values, value.text())) return KeptProperty{text_key.key, *v};
                    // Each key stands once in kTextKeys, so the search can end at the first match.
                    return std::nullopt;
                }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void put_hex(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
}

// One counter for the whole process, shared by all threads, hence atomic; it moves only when the
// random source fails.
std::atomic<std::uint64_t>& fallback_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

void append_quoted(std::string& out, std::string_view plain) {
    // Only texts that need no escaping come here: identifiers, the time text and table entries.
    out.push_back('"');
    out.append(plain);
    out.push_back('"');
}

}  // namespace

std::string UsageRefusal::debug_text() const {
    switch (kind) {
        case Kind::UnknownEvent: return "UnknownEvent";
        case Kind::BadKey: return "BadKey";
        case Kind::ForbiddenKey: return fmt::format("ForbiddenKey(\"{}\")", word);
        case Kind::BadValue: return "BadValue";
    }
    return "BadValue";
}

// Cuts the key into runs of letters and digits and looks each one up, first as it stands and then
// without a final "s". "file_names" gives "file", then "names", which matches as "name"; "address"
// matches whole before its "s" would be cut. Only whole words count, so "context" doesn't match
// "text". The result is the table's entry, not a view of the key.
std::optional<std::string_view> personal_word(std::string_view key) {
    std::size_t i = 0;
    while (i < key.size()) {
        if (!alnum(key[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < key.size() && alnum(key[end])) ++end;
        const std::string_view word = key.substr(i, end - i);
        if (auto w = listed(kPersonalWords, word)) return w;
        if (word.size() > 1 && word.back() == 's')
            if (auto w = listed(kPersonalWords, word.substr(0, word.size() - 1))) return w;
        i = end;
    }
    return std::nullopt;
}

// The first failing check decides the refusal, and one bad property refuses the event rather than
// being left out. The personal words are tested before the tables, so "email" is reported as
// ForbiddenKey with its word and not as a plain BadValue. The result is sorted by key.
std::expected<KeptProperties, UsageRefusal> filter(std::string_view name, std::span<const UsageProperty> properties) {
    using Kind = UsageRefusal::Kind;
    if (!listed(kEvents, name)) return std::unexpected(UsageRefusal{Kind::UnknownEvent, {}});
    KeptProperties out;
    out.reserve(properties.size());
    for (const auto& p : properties) {
        if (!well_formed_key(p.key)) return std::unexpected(UsageRefusal{Kind::BadKey, {}});
        if (auto word = personal_word(p.key)) return std::unexpected(UsageRefusal{Kind::ForbiddenKey, *word});
        auto one = kept(p.key, p.value);
        if (!one) return std::unexpected(UsageRefusal{Kind::BadValue, {}});
        // Finds the place that keeps the list sorted. A repeated key overwrites the earlier value:
        // "cold" true followed by "cold" false leaves one "cold", false.
        auto at = std::lower_bound(out.begin(), out.end(), one->key,
                                   [](const KeptProperty& a, std::string_view k) { return a.key < k; });
        if (at != out.end() && at->key == one->key)
            *at = *one;
        else
            out.insert(at, *one);
    }
    return out;
}

std::string_view error_code(std::string_view text_key) {
    for (const auto& [key, code] : kErrorCodes)
        if (key == text_key) return code;
    // A key without an entry still gives a code that kCodes lists, so the event isn't refused for
    // it.
    return "other";
}

// Makes a version 4 UUID in lower-case text from 16 random bytes.
std::string new_id(platform::RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    // When the source fails, an id is still made: all 16 bytes are overwritten, the first eight
    // with the clock's nanoseconds and the last eight with the counter, low byte first. A clock
    // set before 1970 counts as zero.
    if (!random.fill(std::as_writable_bytes(std::span(bytes)))) {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto ns =
            since_epoch.count() < 0
                ? std::uint64_t{0}
                : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
        const std::uint64_t count = fallback_counter().fetch_add(1);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(ns >> (8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        }
    }
    // The high half of byte 6 holds the version, 4, and the top two bits of byte 8 the variant,
    // binary 10: 0xAB becomes 0x4B and 0xFF becomes 0xBF. This comes after both ways of filling
    // the bytes, so it holds for either.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    // 32 hex digits and 4 hyphens.
    out.reserve(36);
    put_hex(out, bytes);
    return out;
}

std::string event_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, where a cast would round towards zero. One
    // millisecond before the epoch falls on 1969-12-31 with 23:59:59.999 left over; the time of
    // day is never negative. Digits below a millisecond are cut, not rounded up.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::shared_ptr<const RunIds> RunIds::make(std::string app_version, platform::RandomSource& random) {
    auto ids = std::make_shared<RunIds>();
    ids->session_id = new_id(random);
    ids->anonymous_id = new_id(random);
    // The version is the caller's free text, so it is quoted and escaped by the JSON library. The
    // replace handler puts the replacement character for invalid UTF-8, where the default would
    // throw.
    const std::string version =
        nlohmann::json(app_version).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A finished member without outer braces, made once per run and pasted into each event by
    // to_json.
    ids->context_json = "\"context\":{\"app_version\":" + version + ",\"platform\":\"windows\"}";
    ids->app_version = std::move(app_version);
    return ids;
}

// Written by hand with the member names in alphabetical order; as filter sorts the properties too,
// equal events give equal bytes. The run must be set, since its ids are read through the pointer.
std::string UsageEvent::to_json() const {
    std::string out;
    out.reserve(320 + 40 * properties.size());
    out.append("{\"anonymous_id\":");
    append_quoted(out, run->anonymous_id);
    out.push_back(',');
    out.append(run->context_json);
    out.append(",\"event_id\":");
    append_quoted(out, event_id);
    out.append(",\"event_name\":");
    append_quoted(out, event_name);
    out.append(",\"properties\":{");
    bool first = true;
    for (const auto& p : properties) {
        if (!first) out.push_back(',');
        first = false;
        append_quoted(out, p.key);
        out.push_back(':');
        if (const auto* b = std::get_if<bool>(&p.value)) {
            out.append(*b ? "true" : "false");
        } else if (const auto* n = std::get_if<std::uint64_t>(&p.value)) {
            // Enough for the largest 64-bit number, which has 20 digits, so to_chars can't run out
            // of room and its error code isn't looked at.
            char digits[24];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *n);
            out.append(digits, end);
        } else {
            append_quoted(out, std::get<std::string_view>(p.value));
        }
    }
    out.append("},\"session_id\":");
    append_quoted(out, run->session_id);
    out.append(",\"source\":\"windows\",\"timestamp\":");
    // Goes out as the caller gave it, so it has to be plain text such as event_timestamp makes,
    // without quotes, backslashes or control characters.
    append_quoted(out, timestamp);
    out.push_back('}');
    return out;
}

std::expected<UsageEvent, UsageRefusal> build_event(std::string_view name, std::span<const UsageProperty> properties,
                                                    std::string timestamp, std::shared_ptr<const RunIds> run,
                                                    platform::RandomSource& random) {
    // Filtering comes first, so a refused event takes no random bytes and leaves the time and run
    // unused.
    auto kept_properties = filter(name, properties);
    if (!kept_properties) return std::unexpected(kept_properties.error());
    UsageEvent event;
    event.event_id = new_id(random);
    // filter has already found the name in the table, so this second lookup can't come back empty.
    // It takes the table's entry instead of the caller's view, which may not last as long as the
    // event.
    event.event_name = *listed(kEvents, name);
    event.timestamp = std::move(timestamp);
    event.properties = std::move(*kept_properties);
    event.run = std::move(run);
    return event;
}

}  // namespace velto::core::usage
