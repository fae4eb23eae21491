#include "core/meeting/pending_meeting.h"

#include <algorithm>
#include <set>

#include "core/base/log.h"
#include "core/base/record_write.h"
#include "core/meeting/removals.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";
constexpr std::string_view kAudioSuffix = ".velto-audio";
constexpr std::string_view kPartialSuffix = ".partial.velto-audio";

}  // namespace

std::string to_json(const PendingMeeting& record) { return core::base::to_json_text(record); }

std::optional<PendingMeeting> parse(std::string_view bytes) {
    if (auto strict = core::base::from_text<PendingMeeting>(bytes)) return std::move(*strict);
    auto value = base::parse_located(bytes);
    if (!value || value->kind != base::LocatedJson::Kind::Object) return std::nullopt;
    // Generic reading: a repeated key keeps its last value.
    std::vector<base::LocatedJson::Member> members;
    for (auto it = value->members.rbegin(); it != value->members.rend(); ++it) {
        if (it->key == "backoff") continue;
        if (it->key == "language" && it->value.kind != base::LocatedJson::Kind::String && !it->value.is_null())
            continue;
        if (std::none_of(members.begin(), members.end(), [&](const auto& m) { return m.key == it->key; }))
            members.push_back(*it);
    }
    value->members.assign(members.rbegin(), members.rend());
    PendingMeeting out;
    if (!core::base::read_value(core::base::Source{bytes}, *value, out)) return std::nullopt;
    return out;
}

std::string owner_folder_name(std::string_view owner_id) {
    std::string kept;
    for (char c : owner_id) {
        if (kept.size() == 64) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
    }
    return "user-" + (kept.empty() ? std::string("unknown") : kept);
}

std::optional<PendingMeeting> read_record(const fs::path& folder, std::string_view id, const store::FileOps& ops) {
    auto bytes = ops.read(folder / (std::string(id) + ".json"));
    if (!bytes) return std::nullopt;
    auto record = parse(*bytes);
    if (!record || record->client_recording_id != id) return std::nullopt;
    return record;
}

std::expected<void, std::error_code> write_record(const PendingMeeting& record, const fs::path& folder,
                                                  store::FileOps& ops) {
    if (auto ec = ops.create_directories(folder)) return std::unexpected(ec);
    const std::string json = to_json(record);
    const fs::path target = folder / (record.client_recording_id + ".json");
    if (auto present = ops.read(target); present && *present == json) return {};
    if (auto ec = store::write_replacing(ops, target, json, record.client_recording_id + ".json.tmp"))
        return std::unexpected(ec);
    return {};
}

std::vector<PendingMeeting> saved_recordings(const fs::path& folder) {
    std::vector<PendingMeeting> out;
    auto entries = store::real_file_ops().list(folder, store::FollowLinks::Yes);
    if (!entries) return out;
    const auto removals = pending_removals(folder);
    const std::set<std::string> owed(removals.begin(), removals.end());
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!name.ends_with(kAudioSuffix) || name.ends_with(kPartialSuffix)) continue;
        const std::string id = name.substr(0, name.size() - kAudioSuffix.size());
        if (owed.contains(id)) continue;
        if (auto record = read_record(folder, id)) {
            if (!record->removing) out.push_back(std::move(*record));
            continue;
        }
        PendingMeeting made;
        made.title = id;
        made.client_recording_id = id;
        if (auto s = sealed_audio::scan_path(entry)) made.duration_ms = s->plain_bytes * 1000 / 32'000;
        out.push_back(std::move(made));
    }
    std::sort(out.begin(), out.end(), [](const PendingMeeting& a, const PendingMeeting& b) {
        return a.client_recording_id < b.client_recording_id;
    });
    return out;
}

void ensure_record(const fs::path& folder, const PendingMeeting& record) {
    const std::string& id = record.client_recording_id;
    if (!store::real_file_ops().status(folder / (id + std::string(kAudioSuffix)), store::FollowLinks::Yes)) return;
    if (read_record(folder, id)) return;
    if (auto r = write_record(record, folder); r)
        core::base::log_info(kTarget, "meeting {}: its metadata reached the disk after all", id);
    else
        core::base::log_warn(kTarget,
                             "meeting {}: metadata still not on disk; the file belongs to nobody until it is: {}", id,
                             r.error().message());
}

}  // namespace velto::core::meeting
