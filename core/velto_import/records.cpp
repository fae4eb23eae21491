#include "core/velto_import/records.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/strict_json.h"

namespace velto::core::velto_import {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, kRowStates> kStateNames = {
    "copying",        "queued",           "uploading",      "saved",           "keptOnPc",
    "waitsForVelto",  "waitsForInternet", "waitsForSignIn", "waitsForConsent", "notOnAccount",
    "beforeYourTime", "quotaReached",     "couldNotOpen",   "failed"};

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

template <class T>
Json optional_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json stamp_json(const std::optional<Stamp>& s) {
    if (!s) return nullptr;
    return Json{{"year", s->year}, {"month", s->month},   {"day", s->day},
                {"hour", s->hour}, {"minute", s->minute}, {"second", s->second}};
}

// Readers of one value: false when it is not of the kind asked.
bool read(const Json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}
bool read(const Json& j, std::uint64_t& out) {
    if (!j.is_number_unsigned()) return false;
    out = j.get<std::uint64_t>();
    return true;
}
bool read(const Json& j, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!read(j, wide) || wide > UINT32_MAX) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}
bool read(const Json& j, std::int32_t& out) {
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT32_MAX)) return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    if (!j.is_number_integer()) return false;
    const auto v = j.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}
bool read(const Json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}
// null is none; anything else must read as T.
template <class T>
bool read(const Json& j, std::optional<T>& out) {
    if (j.is_null()) {
        out.reset();
        return true;
    }
    T v{};
    if (!read(j, v)) return false;
    out = std::move(v);
    return true;
}

bool read(const Json& j, Stamp& s) {
    std::array<bool, 6> seen{};
    const auto field = [&](std::size_t i, const Json& v) {
        seen[i] = true;
        return i == 0 ? read(v, s.year)
                      : read(v, i == 1   ? s.month
                                : i == 2 ? s.day
                                : i == 3 ? s.hour
                                : i == 4 ? s.minute
                                         : s.second);
    };
    if (j.is_array()) {
        if (j.size() != 6) return false;
        for (std::size_t i = 0; i < 6; ++i)
            if (!field(i, j[i])) return false;
        return true;
    }
    if (!j.is_object()) return false;
    static constexpr std::array<std::string_view, 6> kKeys = {"year", "month", "day", "hour", "minute", "second"};
    for (const auto& [key, value] : j.items()) {
        const auto at = std::find(kKeys.begin(), kKeys.end(), key);
        if (at != kKeys.end() && !field(static_cast<std::size_t>(at - kKeys.begin()), value)) return false;
    }
    return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}
bool read(const Json& j, std::optional<Stamp>& out) {
    if (j.is_null()) {
        out.reset();
        return true;
    }
    Stamp s;
    if (!read(j, s)) return false;
    out = s;
    return true;
}

bool read(const Json& j, RowState& out) {
    std::string name;
    if (j.is_string()) {
        name = j.get<std::string>();
    } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
        name = j.begin().key();
    } else {
        return false;
    }
    const auto state = state_from_name(name);
    if (!state) return false;
    out = *state;
    return true;
}

// The row's fields in their order; the first `required` must be present in an object.
enum RowField : std::size_t {
    kId,
    kOwner,
    kMac12,
    kDir,
    kName,
    kTakeKey,
    kStamp,
    kWorkspace,
    kState,
    kOrder,
    kAttempts,
    kNextTryMs,
    kChangedMs,
    kRecordingId,
    kCut,
    kListedSeconds,
    kStartedMs,
    kStays,
    kRowFields
};
constexpr std::array<std::string_view, kRowFields> kRowKeys = {
    "id",    "owner",    "mac12",     "dir",       "name",        "takeKey", "stamp",         "workspace", "state",
    "order", "attempts", "nextTryMs", "changedMs", "recordingId", "cut",     "listedSeconds", "startedMs", "stays"};

bool read_row_field(Row& r, std::size_t i, const Json& v) {
    switch (i) {
        case kId: return read(v, r.id);
        case kOwner: return read(v, r.owner);
        case kMac12: return read(v, r.mac12);
        case kDir: return read(v, r.dir);
        case kName: return read(v, r.name);
        case kTakeKey: return read(v, r.take_key);
        case kStamp: return read(v, r.stamp);
        case kWorkspace: return read(v, r.workspace);
        case kState: return read(v, r.state);
        case kOrder: return read(v, r.order);
        case kAttempts: return read(v, r.attempts);
        case kNextTryMs: return read(v, r.next_try_ms);
        case kChangedMs: return read(v, r.changed_ms);
        case kRecordingId: return read(v, r.recording_id);
        case kCut: return read(v, r.cut);
        case kListedSeconds: return read(v, r.listed_seconds);
        case kStartedMs: return read(v, r.started_ms);
        case kStays: return read(v, r.stays);
        default: return false;
    }
}

// Must stand in an object: every field but the optional texts, the stamp and the last four.
bool required_in_object(std::size_t i) {
    return i != kTakeKey && i != kStamp && i != kWorkspace && i != kRecordingId && i < kCut;
}

bool read(const Json& j, Row& r) {
    if (j.is_array()) {
        // Positional: fields 1 to 14 must be there (null where allowed), 15 to 18 may be left off.
        if (j.size() < kCut || j.size() > kRowFields) return false;
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!read_row_field(r, i, j[i])) return false;
        return true;
    }
    if (!j.is_object()) return false;
    std::array<bool, kRowFields> seen{};
    for (const auto& [key, value] : j.items()) {
        const auto at = std::find(kRowKeys.begin(), kRowKeys.end(), key);
        if (at == kRowKeys.end()) continue;
        const auto i = static_cast<std::size_t>(at - kRowKeys.begin());
        seen[i] = true;
        if (!read_row_field(r, i, value)) return false;
    }
    for (std::size_t i = 0; i < kRowFields; ++i)
        if (required_in_object(i) && !seen[i]) return false;
    return true;
}

bool read(const Json& j, TakeGroup& g) {
    if (!j.is_object()) return false;
    bool names = false, since = false;
    for (const auto& [key, value] : j.items()) {
        if (key == "names") {
            if (!value.is_array()) return false;
            for (const auto& n : value) {
                if (!n.is_string()) return false;
                g.names.push_back(n.get<std::string>());
            }
            names = true;
        } else if (key == "sinceMs") {
            if (!read(value, g.since_ms)) return false;
            since = true;
        } else if (key == "waitedMs") {
            if (!read(value, g.waited_ms)) return false;
        } else if (key == "aloneMs") {
            if (!read(value, g.alone_ms)) return false;
        }
    }
    return names && since;
}

bool read(const Json& j, Waiting& w) {
    if (!j.is_object()) return false;
    std::array<bool, 7> seen{};
    for (const auto& [key, value] : j.items()) {
        bool ok = true;
        if (key == "owner")
            ok = seen[0] = read(value, w.owner);
        else if (key == "mac12")
            ok = seen[1] = read(value, w.mac12);
        else if (key == "dir")
            ok = seen[2] = read(value, w.dir);
        else if (key == "name")
            ok = seen[3] = read(value, w.name);
        else if (key == "byteSize")
            ok = seen[4] = read(value, w.byte_size);
        else if (key == "sha256")
            ok = seen[5] = read(value, w.sha256);
        else if (key == "listedSeconds")
            ok = seen[6] = read(value, w.listed_seconds);
        else if (key == "sent")
            ok = read(value, w.sent);
        else if (key == "misses")
            ok = read(value, w.misses);
        else if (key == "unsettled")
            ok = read(value, w.unsettled);
        if (!ok) return false;
    }
    return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

template <class T>
std::expected<std::vector<T>, std::string> parse_list(std::string_view text, std::string_view what) {
    auto doc = base::parse_strict(text);
    if (!doc) return std::unexpected(doc.error().display());
    if (!doc->is_array()) return std::unexpected("expected a sequence");
    std::vector<T> out;
    out.reserve(doc->size());
    for (std::size_t i = 0; i < doc->size(); ++i) {
        T item{};
        if (!read((*doc)[i], item)) return std::unexpected(fmt::format("expected {} at element {}", what, i));
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::string_view state_name(RowState state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::optional<RowState> state_from_name(std::string_view name) {
    const auto at = std::find(kStateNames.begin(), kStateNames.end(), name);
    if (at == kStateNames.end()) return std::nullopt;
    return static_cast<RowState>(at - kStateNames.begin());
}

Row Row::from_listing(std::string_view owner, std::string_view recorder, const ListedFile& file,
                      std::optional<std::string> workspace, const std::vector<Row>& existing, std::uint64_t now_ms) {
    Row r;
    r.id = row_id(owner, recorder, file.dir, file.name);
    r.owner = std::string(owner);
    r.mac12 = velto_import::mac12(recorder).value_or(std::string(recorder));
    r.dir = file.dir;
    r.name = file.name;
    r.stamp = stamp_from_name(file.name);
    r.workspace = std::move(workspace);
    r.state = RowState::Copying;
    for (const auto& e : existing) r.order = std::max(r.order, e.order + 1);
    r.changed_ms = now_ms;
    r.listed_seconds = file.seconds;
    r.started_ms = now_ms;
    return r;
}

std::string rows_text(const std::vector<Row>& rows) {
    // Row by row, as the whole list would print: a long list never stands in memory twice over.
    std::string out = "[";
    for (const auto& r : rows) {
        if (out.size() > 1) out += ',';
        out += dump(Json{{"id", r.id},
                         {"owner", r.owner},
                         {"mac12", r.mac12},
                         {"dir", r.dir},
                         {"name", r.name},
                         {"takeKey", optional_json(r.take_key)},
                         {"stamp", stamp_json(r.stamp)},
                         {"workspace", optional_json(r.workspace)},
                         {"state", state_name(r.state)},
                         {"order", r.order},
                         {"attempts", r.attempts},
                         {"nextTryMs", r.next_try_ms},
                         {"changedMs", r.changed_ms},
                         {"recordingId", optional_json(r.recording_id)},
                         {"cut", r.cut},
                         {"listedSeconds", optional_json(r.listed_seconds)},
                         {"startedMs", r.started_ms},
                         {"stays", optional_json(r.stays)}});
    }
    out += ']';
    return out;
}

std::string take_groups_text(const std::vector<TakeGroup>& groups) {
    Json list = Json::array();
    for (const auto& g : groups) {
        Json group{{"names", g.names}, {"sinceMs", g.since_ms}, {"waitedMs", g.waited_ms}};
        // Written once counted, so that a group that never waited without the recorder reads as before.
        if (g.alone_ms > 0) group["aloneMs"] = g.alone_ms;
        list.push_back(std::move(group));
    }
    return dump(list);
}

std::string waiting_text(const std::vector<Waiting>& records) {
    Json list = Json::array();
    for (const auto& w : records) {
        Json item{{"owner", w.owner},
                  {"mac12", w.mac12},
                  {"dir", w.dir},
                  {"name", w.name},
                  {"byteSize", w.byte_size},
                  {"sha256", w.sha256},
                  {"listedSeconds", w.listed_seconds},
                  {"sent", w.sent}};
        if (w.misses) item["misses"] = w.misses;
        if (w.unsettled) item["unsettled"] = w.unsettled;
        list.push_back(std::move(item));
    }
    return dump(list);
}

std::expected<std::vector<Row>, std::string> parse_rows(std::string_view text) {
    return parse_list<Row>(text, "struct Row");
}
std::expected<std::vector<TakeGroup>, std::string> parse_take_groups(std::string_view text) {
    return parse_list<TakeGroup>(text, "struct TakeGroup");
}
std::expected<std::vector<Waiting>, std::string> parse_waiting(std::string_view text) {
    return parse_list<Waiting>(text, "struct Waiting");
}

void put_waiting(std::vector<Waiting>& records, Waiting record) {
    std::erase_if(records, [&](const Waiting& w) {
        return w.owner == record.owner && w.mac12 == record.mac12 && w.dir == record.dir && w.name == record.name;
    });
    records.push_back(std::move(record));
}

}  // namespace velto::core::velto_import
