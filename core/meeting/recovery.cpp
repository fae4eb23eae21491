#include "core/meeting/recovery.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/meeting/claims.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/repair.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace sa = sealed_audio;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";
constexpr std::string_view kOwnerPrefix = "user-";
constexpr std::string_view kTailPending = ".tail-pending";
constexpr std::uint64_t kBytesPerSecond = 32'000;

// The entry's file name as the recording's ids are spelled; none for a name that does not convert
// (no recording of this program is named so).
std::optional<std::string> entry_name(const fs::path& entry) {
    try {
        return entry.filename().string();
    } catch (...) {
        return std::nullopt;
    }
}

std::string file_of(std::string_view id, std::string_view suffix) { return std::string(id) + std::string(suffix); }

// The names of the folder's entries that end with the suffix, sorted; none when it cannot be read.
std::vector<std::string> names_ending(store::FileOps& ops, const fs::path& folder, std::string_view suffix) {
    std::vector<std::string> names;
    auto entries = ops.list(folder, store::FollowLinks::Yes);
    if (!entries) return names;
    for (const auto& entry : *entries)
        if (auto name = entry_name(entry); name && name->size() > suffix.size() && name->ends_with(suffix))
            names.push_back(std::move(*name));
    std::ranges::sort(names);
    return names;
}

class AfterQuit {
public:
    AfterQuit(const fs::path& folder, std::string id, const platform::Sealer& sealer, store::FileOps& ops)
        : folder_(folder), id_(std::move(id)), sealer_(sealer), ops_(ops) {}

    void run(const IsSaving& is_saving) {
        const auto s = sa::scan_path(saving());
        if (!s) {
            base::log_warn(kTarget,
                           "meeting {}: a recording written before a quit does not read right now; left for a later "
                           "pass",
                           id_);
            return;
        }
        if (is_saving && is_saving(id_)) return drop();
        const auto v = sa::scan_path(finished());
        if (v && v->closed_cleanly() && v->plain_bytes >= s->plain_bytes) return drop();
        if (store::exists(ops_, finished())) {
            base::log_warn(kTarget, "meeting {}: a recording written before a quit is kept beside its other copy", id_);
            return;
        }
        if (store::exists(ops_, folder_ / file_of(id_, kPartialAudio))) {
            const auto p = sa::scan_path(folder_ / file_of(id_, kPartialAudio));
            const std::uint64_t partial_bytes = p ? p->plain_bytes : 0;
            if (s->closed_cleanly()) return keep(s->records, true);
            if (partial_bytes < s->plain_bytes) return repair(*s);
            base::log_info(kTarget,
                           "meeting {}: a recording cut off while it was written waits; its partial holds more", id_);
            return;
        }
        if (s->closed_cleanly()) return keep(s->records, true);
        repair(*s);
    }

private:
    fs::path saving() const { return folder_ / file_of(id_, kSavingFile); }
    fs::path finished() const { return folder_ / file_of(id_, kFinishedAudio); }

    void drop() {
        auto handed = hand_over_tail(folder_, id_, file_of(id_, kFinishedAudio));
        if (handed) handed = hand_over_tail(folder_, id_, file_of(id_, kSavingFile));
        if (!handed) {
            base::log_warn(kTarget,
                           "meeting {}: what a repair kept does not reach its tail yet; left for a later pass: {}", id_,
                           handed.error().text);
            return;
        }
        base::log_info(kTarget, "meeting {}: a recording cut off while it was written goes; another copy holds it",
                       id_);
        (void)ops_.remove(saving());
    }

    void repair(const sa::SealedAudioScan& s) {
        auto kept = repair_with_tail(folder_, id_, saving(), sealer_);
        if (!kept) {
            if (!(kept.error().kind == sa::AudioError::Kind::InvalidData && s.file_length <= 7)) {
                base::log_warn(kTarget,
                               "meeting {}: a recording cut off while it was written is left as it is for a later "
                               "pass: {}",
                               id_, kept.error().text);
                return;
            }
        } else if (*kept != 0) {
            base::log_warn(kTarget,
                           "meeting {}: a recording cut off while it was written keeps its {} s that are whole", id_,
                           *kept / kBytesPerSecond);
        }
        const auto again = sa::scan_path(saving());
        if (!again) return;
        keep(again->records, again->closed_cleanly());
    }

    void keep(std::uint64_t records, bool closed_cleanly) {
        if (records == 0) {
            base::log_info(kTarget, "meeting {}: a recording cut off while it was written goes; nothing in it is audio",
                           id_);
            (void)hand_over_tail(folder_, id_, file_of(id_, kSavingFile));
            (void)ops_.remove(saving());
            return;
        }
        if (!closed_cleanly) return;
        if (auto handed = hand_over_tail(folder_, id_, file_of(id_, kSavingFile)); !handed) {
            base::log_warn(kTarget,
                           "meeting {}: what its repair kept does not reach its tail yet; left for a later pass: {}",
                           id_, handed.error().text);
            return;
        }
        const auto record = read_record(folder_, id_);
        if (auto ec = move_file(saving(), finished(), ops_)) {
            base::log_warn(kTarget, "meeting {}: could not keep a recording written before a quit: {}", id_,
                           ec.message());
            return;
        }
        if (!record)
            base::log_warn(kTarget,
                           "meeting {}: a recording written just before a quit is kept, as nobody's: its metadata "
                           "never reached the disk",
                           id_);
        else
            base::log_info(kTarget, "meeting {}: a recording written just before a quit is kept", id_);
    }

    const fs::path& folder_;
    std::string id_;
    const platform::Sealer& sealer_;
    store::FileOps& ops_;
};

}  // namespace

std::vector<fs::path> list_folder(const fs::path& root, store::FileOps& ops) {
    std::vector<fs::path> folders{root};
    // A linked folder, the pending folder or a person's folder in it, is the person's choice of
    // where velto keeps its meetings: they are written there, so they are walked and sent there too.
    auto entries = ops.list(root, store::FollowLinks::Yes);
    if (!entries) return folders;
    std::vector<fs::path> owners;
    for (const auto& entry : *entries) {
        const auto name = entry_name(entry);
        if (!name || !name->starts_with(kOwnerPrefix)) continue;
        if (auto st = ops.status(entry, store::FollowLinks::Yes); st && st->kind == store::EntryKind::Directory)
            owners.push_back(entry);
    }
    std::ranges::sort(owners);
    folders.insert(folders.end(), owners.begin(), owners.end());
    return folders;
}

std::expected<void, sa::AudioError> hand_over_tail(const fs::path& folder, std::string_view id, std::string_view file) {
    return sa::apply_tail_pending(folder / std::string(file), folder / file_of(id, kTailFile));
}

std::expected<std::uint64_t, sa::AudioError> repair_with_tail(const fs::path& folder, std::string_view id,
                                                              const fs::path& file,
                                                              const platform::Sealer& owner_sealer) {
    const fs::path tail = folder / file_of(id, kTailFile);
    const auto record = read_record(folder, id);
    if (record && record->owner_sub)
        return sa::repair(file, tail, owner_sealer, sa::meeting_audio_tag(*record->owner_sub));
    return sa::repair(file, tail, platform::keyless_sealer(), "");
}

std::optional<std::pair<std::string, std::string>> tail_pending_base(std::string_view name) {
    if (!name.ends_with(kTailPending)) return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - kTailPending.size());
    std::string_view id;
    if (rest.ends_with(kPartialAudio))
        id = rest.substr(0, rest.size() - kPartialAudio.size());
    else if (rest.ends_with(kSavingFile))
        id = rest.substr(0, rest.size() - kSavingFile.size());
    else if (rest.ends_with(kFinishedAudio))
        id = rest.substr(0, rest.size() - kFinishedAudio.size());
    else
        return std::nullopt;
    if (id.empty()) return std::nullopt;
    return std::pair{std::string(id), std::string(rest)};
}

std::vector<std::pair<std::string, std::string>> orphan_tail_pendings(const fs::path& folder, store::FileOps& ops) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& name : names_ending(ops, folder, kTailPending))
        if (auto item = tail_pending_base(name); item && !store::exists(ops, folder / item->second))
            items.push_back(std::move(*item));
    std::ranges::sort(items);
    return items;
}

void settle_tails(const fs::path& folder, store::FileOps& ops) {
    for (const auto& [id, file] : orphan_tail_pendings(folder, ops)) {
        const auto claim = claim_recording(id);
        if (!claim || store::exists(ops, folder / file)) continue;
        if (auto handed = hand_over_tail(folder, id, file))
            base::log_warn(kTarget, "meeting {}: what a repair kept, its file gone, is kept in its tail", id);
        else
            base::log_warn(kTarget,
                           "meeting {}: what a repair kept does not reach its tail yet; left for the next pass: {}", id,
                           handed.error().text);
    }
}

void recover_after_quit(const fs::path& folder, const IsSaving& is_saving, const platform::Sealer& owner_sealer,
                        store::FileOps& ops) {
    for (const auto& name : names_ending(ops, folder, kSavingFile)) {
        std::string id = name.substr(0, name.size() - kSavingFile.size());
        const auto claim = claim_recording(id);
        if (!claim) continue;
        AfterQuit(folder, std::move(id), owner_sealer, ops).run(is_saving);
    }
}

std::size_t bring_back_openable(const fs::path& root, const platform::Sealer& sealer, store::FileOps& ops) {
    std::size_t back = 0;
    for (const auto& folder : list_folder(root, ops)) {
        const fs::path aside = folder / kCantOpenFolder;
        for (const auto& record : saved_recordings(aside)) {
            const auto& id = record.client_recording_id;
            const auto claim = claim_recording(id);
            if (!claim) continue;
            const auto label = sa::meeting_audio_tag(record.owner_sub.value_or(""));
            if (!sa::records_open(aside / file_of(id, kFinishedAudio), sealer, label, sa::BothEnds::No)) continue;
            if (!move_back_from_aside(aside, folder, id, ops)) continue;
            base::log_info(kTarget, "meeting {}: opens again on this Windows account; back from {}/", id,
                           kCantOpenFolder);
            ++back;
        }
    }
    return back;
}

}  // namespace velto::core::meeting
