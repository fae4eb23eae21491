/*
 * Reads settings.json at start and saves it without losing a file that could not be used. load
 * clears leftover temporaries, retries a failing read, and either returns the record, puts an
 * unusable file aside under a dated .bad name, or remembers the path as unreadable. save works out
 * which keys this run changed, then reads a remembered path again and merges, puts aside or
 * refuses before it writes. The list of remembered paths is shared by the whole process and has
 * its own lock, taken inside the save lock. The changed keys and the file image in the record
 * carry over from one save to the next.
 */
#include "core/settings/settings_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/strict_json.h"
#include "core/store/file_ops.h"
#include "platform/file.h"
#include "platform/process.h"

namespace velto::core::settings {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Four reads with a wait between them, so a file that stays unreadable delays load by 3 x 200 ms =
// 600 ms plus the reads themselves.
constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kRetryWait{200};
// Copies left standing before a new one is named, so there can be five once the new one is in
// place.
constexpr std::size_t kKeptCopies = 4;

// One errno value with the short name given by error_kind_name and the sentence given by
// error_kind_text.
struct ErrorKind {
    int code;
    std::string_view name;
    std::string_view text;
};

constexpr ErrorKind kErrorKinds[] = {
    {ENOENT, "NotFound", "entity not found"},
    {EPERM, "PermissionDenied", "permission denied"},
    {EACCES, "PermissionDenied", "permission denied"},
    {EISDIR, "IsADirectory", "is a directory"},
    {ENOTDIR, "NotADirectory", "not a directory"},
    {EBUSY, "ResourceBusy", "resource busy"},
    {ETXTBSY, "ExecutableFileBusy", "executable file busy"},
    {EINTR, "Interrupted", "operation interrupted"},
    {EINVAL, "InvalidInput", "invalid input parameter"},
    {ENOSPC, "StorageFull", "no storage space"},
    {EROFS, "ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {ELOOP, "FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {ENAMETOOLONG, "InvalidFilename", "invalid filename"},
    {EEXIST, "AlreadyExists", "entity already exists"},
    {EAGAIN, "WouldBlock", "operation would block"},
    {ETIMEDOUT, "TimedOut", "timed out"},
    {EXDEV, "CrossesDevices", "cross-device link or rename"},
    {ENOMEM, "OutOfMemory", "out of memory"},
};

// Error numbers carry errno meaning only in the generic and system categories; the same number
// from another category gives nullptr, which callers word as "other".
const ErrorKind* find_kind(const std::error_code& code) {
    for (const auto& k : kErrorKinds)
        if (code.value() == k.code &&
            (code.category() == std::generic_category() || code.category() == std::system_category()))
            return &k;
    return nullptr;
}

// The remembered files and their lock.
struct Unreadable {
    std::mutex lock;
    std::vector<fs::path> paths;
};
// One instance for the process, made on first use; paths may be touched only while lock is held.
Unreadable& unreadable() {
    static Unreadable u;
    return u;
}
bool listed(const std::vector<fs::path>& paths, const fs::path& path) {
    // fs::path equality compares component by component.
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}
void unlist(std::vector<fs::path>& paths, const fs::path& path) {
    std::erase_if(paths, [&](const fs::path& p) { return p == path; });
}

// Lets one save run at a time in this process, so that comparing, merging, writing and updating
// the file image are not interleaved with another save.
std::mutex& save_lock() {
    static std::mutex m;
    return m;
}

// The copies made by put_aside_name, ordered from oldest to newest by the time in their name and the number
// after it (a plain name counts as 1). Ordering the names as text would put "TIME-2.bad" before "TIME.bad".
struct CopyAge {
    bool parsed = false;
    std::string stamp;
    unsigned long number = 1;
    std::string name;
    // Compares in member order: parsed, stamp, number, name. Names that did not parse sort first
    // and so count as oldest; the stamp has a fixed width, so comparing it as text compares the
    // times.
    auto operator<=>(const CopyAge&) const = default;
};

// Splits "settings.json.20240102-030405-2.bad" into stamp "20240102-030405" and number 2. Any
// early return leaves parsed false and keeps just the name.
CopyAge copy_age(const std::string& name, const std::string& prefix) {
    CopyAge age;
    age.name = name;
    // The 4 is the length of ".bad". In "settings.json.bad" the prefix and the ending share a dot,
    // so it is one character too short and stops here, before the subtraction below could wrap.
    if (name.size() < prefix.size() + 4) return age;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // "YYYYmmdd-HHMMSS" optionally followed by "-N".
    constexpr std::size_t kStampLength = 15;
    if (middle.size() < kStampLength) return age;
    std::string stamp = middle.substr(0, kStampLength);
    for (std::size_t i = 0; i < stamp.size(); ++i)
        if (i == 8 ? stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(stamp[i]))) return age;
    std::string rest = middle.substr(kStampLength);
    unsigned long number = 1;
    if (!rest.empty()) {
        // Allows a dash and one to five digits, which covers the numbers up to 9999 given by
        // put_aside_name and keeps the sum below from overflowing.
        if (rest[0] != '-' || rest.size() < 2 || rest.size() > 6) return age;
        number = 0;
        for (char c : rest.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return age;
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
    }
    age.parsed = true;
    age.stamp = std::move(stamp);
    age.number = number;
    return age;
}

// Deletes the oldest copies until kKeptCopies remain. This is tidying only: a folder that cannot
// be listed or a copy that cannot be deleted is passed over without an error.
void prune_copies(const fs::path& folder, const std::string& file_name) {
    const std::string prefix = file_name + ".";
    std::vector<std::pair<CopyAge, fs::path>> copies;
    auto& ops = core::store::real_file_ops();
    auto entries = ops.list(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".bad")) continue;
        // Links are not followed, so a link or folder that happens to bear such a name is neither
        // counted nor deleted.
        auto st = ops.status(entry, core::store::FollowLinks::No);
        if (st && st->kind == core::store::EntryKind::File) copies.emplace_back(copy_age(name, prefix), entry);
    }
    if (copies.size() <= kKeptCopies) return;
    std::sort(copies.begin(), copies.end());
    std::size_t removed = 0;
    // With six copies the condition holds for i = 0 and 1, the two oldest. remove gives an error
    // that is false on success, so its negation adds one for each file gone.
    for (std::size_t i = 0; i + kKeptCopies < copies.size(); ++i) removed += !ops.remove(copies[i].second);
    if (removed > 0) core::base::log_info(kLogTarget, "settings: removed {} older unreadable copies", removed);
}

// Local time in the 15-character form that copy_age parses; the two formats have to change
// together.
std::string local_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Looks at the name itself rather than a link's target, so a link pointing nowhere still takes the
// name.
bool name_taken(const fs::path& p) { return platform::path_status(p, platform::FollowLinks::No).has_value(); }

// The merge of a file that became readable again with this run's record: the file's values stay unless
// this run changed the key (or holds a value other than the default); the voice-edit lists keep the file's
// entries that this run did not remove and gain the record's entries.
json merge(const json& file, const json& record, const json& defaults, const std::set<std::string>& changed,
           const std::set<std::pair<std::string, std::string>>& removed) {
    // Starts from the file, so keys that the record does not hold are kept.
    json result = file;
    auto is_list = [](const std::string& key) {
        return std::find(std::begin(kVoiceEditLists), std::end(kVoiceEditLists), key) != std::end(kVoiceEditLists);
    };
    for (const auto& [key, value] : record.items()) {
        if (is_list(key)) continue;
        // A changed key wins even when its new value is the default. If the file has playSounds
        // false and the record true, the result is true when this run changed the key and false
        // when it did not.
        if (changed.contains(key)) {
            result[key] = value;
        } else if (defaults.contains(key) && value == defaults[key]) {
            // the file's value (or its absence) stays
        } else {
            result[key] = value;
        }
    }
    for (std::string_view list_key : kVoiceEditLists) {
        const std::string key(list_key);
        json list = json::array();
        // The file's entries come first, less the removed pairs. With file [a, b], record [c] and
        // b removed in this run, the list becomes [a, c].
        if (auto it = file.find(key); it != file.end() && it->is_array())
            for (const auto& item : *it)
                if (!item.is_string() || !removed.contains({key, item.get<std::string>()})) list.push_back(item);
        if (auto it = record.find(key); it != record.end() && it->is_array())
            for (const auto& item : *it)
                if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
        result[key] = std::move(list);
    }
    return result;
}

// "settings.<pid>.tmp", the temporary file of one save by process `pid`.
std::string temporary_name(const fs::path& path, long pid) {
    return fmt::format("{}.{}.tmp", path.stem().string(), pid);
}

// A save that was cut off (the process killed between writing and renaming) leaves its temporary file
// behind. Only one instance runs at a time, so a temporary of another process id is such a leftover.
void remove_stale_temporaries(const fs::path& path) {
    // A bare file name has an empty parent path, which stands for the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = path.stem().string() + ".";
    const std::string own = temporary_name(path, platform::current_pid());
    auto& ops = core::store::real_file_ops();
    auto entries = ops.list(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        // "<stem>.<pid>.tmp", or "<stem>.<pid>.tmp-<12 hex>" as saves name them now.
        const std::string_view temp = core::base::tmp_base_of(name);
        // Both forms come down to "<stem>.<pid>.tmp" here, so the checks below need to know only
        // one.
        const std::string_view base = temp.empty() ? std::string_view(name) : temp;
        // This process's own temporary is left alone, as it may belong to a save of this run.
        if (base == own || !base.starts_with(prefix) || !base.ends_with(".tmp")) continue;
        // "settings.4711.tmp" gives "4711". For "settings.tmp" the length wraps round and substr
        // cuts it to what is there, "tmp", which the digit test then turns away.
        const std::string_view digits = base.substr(prefix.size(), base.size() - prefix.size() - 4);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto st = ops.status(entry, core::store::FollowLinks::No);
        if (st && st->kind == core::store::EntryKind::File && !ops.remove(entry))
            core::base::log_info(kLogTarget, "settings: removed a temporary file left by a save that was cut off");
    }
}

// The refusal returned while an unusable file is still in place; being of kind Other, it carries a
// fixed text and no system error.
SaveError not_written_over() { return {SaveError::Kind::Other, std::string(kNotWrittenOver)}; }

}  // namespace

std::string error_kind_name(const std::error_code& code) {
    if (const auto* k = find_kind(code)) return std::string(k->name);
    return "Other";
}

std::string error_kind_text(const std::error_code& code) {
    if (const auto* k = find_kind(code)) return std::string(k->text);
    return "other error";
}

// Run before from_json in read_parsed. None of these names is a known key, so they would otherwise
// land in extra and be written back by the next save.
void strip_interface_keys(json& object) {
    if (!object.is_object()) return;
    for (const char* key :
         {"voiceEditCloud", "voiceEditCloudAnswered", "voiceEditLocal", "voiceEditLocalAnswered", "consentFor"})
        object.erase(key);
}

namespace {

std::expected<nlohmann::ordered_json, std::string> parse_file_text(std::string_view text) {
    // Drops a UTF-8 byte order mark, which is not part of the JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A key written twice counts with its last value.
    auto parsed = core::base::parse_strict(text, {.reject_duplicate_keys = false});
    if (!parsed) return std::unexpected(std::string("not JSON"));
    return std::move(*parsed);
}

// The settings of a parsed file; the parsed value is taken apart (its texts moved, not copied).
FileRead read_parsed(std::expected<nlohmann::ordered_json, std::string> parsed) {
    FileRead out;
    // Broken text and valid JSON such as [] both count as holding no settings; {} counts as found
    // and gives the defaults.
    if (!parsed || !parsed->is_object()) {
        out.kind = FileRead::Kind::NoSettings;
        return out;
    }
    json object = sorted(std::move(*parsed));
    strip_interface_keys(object);
    out.kind = FileRead::Kind::Found;
    // The strict read comes first; when one value does not fit, salvage reads the same object
    // again and only the bad keys fall back to defaults.
    if (auto settings = from_json(object))
        out.settings = std::move(*settings);
    else
        out.settings = salvage(object);
    return out;
}

}  // namespace

FileRead read_file(const fs::path& path) {
    FileRead out;
    auto bytes = core::base::read_file(path, kSettingsReadLimit);
    if (!bytes) {
        const auto& code = bytes.error().code;
        // Tested ahead of the error codes so that an oversized file is classed as NoSettings and
        // put aside, not retried as unreadable.
        if (core::base::is_too_large(bytes.error())) {
            out.kind = FileRead::Kind::NoSettings;
            out.too_large = true;
        } else if (bytes.error().kind == core::base::ReadFailure::Missing) {
            out.kind = FileRead::Kind::Missing;
        } else if (code == std::errc::too_many_symbolic_link_levels || code == std::errc::invalid_argument) {
            // A link or a FIFO or device is no settings file of velto's: it is put aside as one that
            // holds no settings would be, never read through. (A folder at the name counts as a file
            // that cannot be read now: no write can replace it.)
            out.kind = FileRead::Kind::NoSettings;
            out.error = code;
        } else {
            out.kind = FileRead::Kind::Unreadable;
            // An error without a code becomes io_error, so that the log and callers have something
            // to name.
            out.error = bytes.error().code ? bytes.error().code : std::make_error_code(std::errc::io_error);
        }
        return out;
    }
    auto parsed = parse_file_text(*bytes);
    std::string().swap(*bytes);  // each form goes once the next is made: a file costs a few times its size at most
    return read_parsed(std::move(parsed));
}

FileRead read_file_bytes(std::string_view text) { return read_parsed(parse_file_text(text)); }

namespace {
// What stood at the settings' name that is no file of velto's, as the log names it.
std::string_view stood_at(const fs::path& path) {
    const auto st = platform::path_status(path, platform::FollowLinks::No);
    if (st && st->kind == platform::PathKind::Link) return "a link is at settings.json, not a file of velto's";
    if (st && st->kind == platform::PathKind::File) return "settings.json is larger than a settings file may be";
    return "a special file (a FIFO, socket or device) is at settings.json";
}
}  // namespace

std::pair<Settings, LoadOutcome> load(const fs::path& path, const LoadOptions& options) {
    // Done before the read and whatever its result, so leftovers go even when there is no settings
    // file.
    remove_stale_temporaries(path);
    FileRead read = read_file(path);
    // Only Unreadable is tried again, as it may pass; the other kinds are final at once. A sleep
    // function in the options replaces the real wait.
    for (int attempt = 1; attempt < kAttempts && read.kind == FileRead::Kind::Unreadable; ++attempt) {
        if (options.sleep)
            options.sleep(kRetryWait);
        else
            std::this_thread::sleep_for(kRetryWait);
        read = read_file(path);
    }
    switch (read.kind) {
        case FileRead::Kind::Found: return {std::move(read.settings), LoadOutcome::Read};
        case FileRead::Kind::Missing: return {Settings{}, LoadOutcome::NoFile};
        case FileRead::Kind::NoSettings: {
            // Worked out before the rename, because stood_at has to look at what is still at the
            // path.
            const std::string_view what = read.error ? stood_at(path) : "the file holds no settings";
            const fs::path aside = put_aside_name(path);
            if (const auto ec = platform::replace_by_rename(path, aside); !ec) {
                if (read.too_large)
                    core::base::log_warn(kLogTarget,
                                         "settings: the file is larger than the {} bytes a settings file holds; it is "
                                         "kept as settings.json.<time>.bad, the defaults are used",
                                         kSettingsReadLimit);
                else
                    core::base::log_warn(kLogTarget,
                                         "settings: {}; it is kept as settings.json.<time>.bad, the defaults are used",
                                         what);
            } else {
                core::base::log_warn(kLogTarget,
                                     "settings: {} and could not be put aside ({}); the defaults are used, not saved",
                                     what, error_kind_text(ec));
                // Remembering the path makes save look at the file again first, so the defaults in
                // use now are not simply written over it.
                remember_unreadable(path);
            }
            return {Settings{}, LoadOutcome::Unusable};
        }
        case FileRead::Kind::Unreadable:
        default:
            core::base::log_warn(
                kLogTarget,
                "settings: the file could not be read ({}); the defaults are used until it can be, not saved over it",
                error_kind_name(read.error));
            remember_unreadable(path);
            return {Settings{}, LoadOutcome::Unusable};
    }
}

// Finds a free name beside the file without creating or renaming anything; the caller does the
// rename. Older copies are pruned first.
fs::path put_aside_name(const fs::path& path, std::chrono::system_clock::time_point now) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    prune_copies(folder, name);
    const std::string stamp = local_stamp(now);
    // The first copy of a second has no number and the next ones get -2, -3 and so on.
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate =
            n == 1 ? fmt::format("{}.{}.bad", name, stamp) : fmt::format("{}.{}-{}.bad", name, stamp, n);
        const fs::path p = folder / candidate;
        if (!name_taken(p)) return p;
    }
    // Used once all 9999 names of this second are taken. copy_age cannot parse this name, so
    // prune_copies treats such a copy as among the oldest.
    return folder / (name + ".bad");
}

void remember_unreadable(const fs::path& path) {
    auto& u = unreadable();
    std::lock_guard guard(u.lock);
    // Each path is kept once. Paths compare as written, so load and save must be given the same
    // spelling of the path.
    if (!listed(u.paths, path)) u.paths.push_back(path);
}

bool is_remembered_unreadable(const fs::path& path) {
    auto& u = unreadable();
    std::lock_guard guard(u.lock);
    return listed(u.paths, path);
}

// Walks both ways so that a key missing on either side counts: {x:1, y:2} against {y:3, z:4} gives
// x, y and z. A side that is no object counts as having no keys.
std::set<std::string> keys_that_differ(const json& a, const json& b) {
    std::set<std::string> out;
    auto walk = [&](const json& one, const json& other) {
        if (!one.is_object()) return;
        for (const auto& [key, value] : one.items()) {
            auto it = other.is_object() ? other.find(key) : other.end();
            if (!other.is_object() || it == other.end() || *it != value) out.insert(key);
        }
    };
    walk(a, b);
    walk(b, a);
    return out;
}

std::expected<void, SaveError> save(Settings& settings, const fs::path& path, const std::optional<SaveHint>& hint) {
    std::lock_guard save_guard(save_lock());

    // The keys changed in this run.
    std::set<std::string> changed = settings.changed_keys;
    const json current = to_json(settings);
    // Until a save has succeeded there is no image of the file, so the comparison is with the
    // defaults.
    const json base = settings.file_image ? *settings.file_image : to_json(Settings{});
    changed.merge(keys_that_differ(base, current));
    if (hint) {
        // Catches a key set back to its saved value: with true in the image, false before and true
        // now, the image shows no difference but the previous record does.
        if (hint->previous) changed.merge(keys_that_differ(to_json(*hint->previous), current));
        changed.insert(hint->keys.begin(), hint->keys.end());
    }

    // Every return below goes through here. A failed save still records its changed keys, so a
    // later merge knows them, but the file image moves on only after a write that succeeded.
    auto finish = [&](std::expected<void, SaveError> result) {
        settings.changed_keys = changed;
        if (result) settings.file_image = to_json(settings);
        return result;
    };

    // A file that could not be used at start is read again before anything is written over it.
    {
        auto& u = unreadable();
        // Held while the file is read and put aside, so nothing in this block may call
        // remember_unreadable or is_remembered_unreadable: the mutex is not recursive. It is
        // released before the write.
        std::lock_guard list_guard(u.lock);
        if (listed(u.paths, path)) {
            FileRead read = read_file(path);
            switch (read.kind) {
                case FileRead::Kind::Found: {
                    core::base::log_info(kLogTarget,
                                         "settings: the file that could not be read at the start is readable again; "
                                         "its settings are used");
                    // The changed keys are merged into what the file holds now.
                    const json merged =
                        merge(to_json(read.settings), current, to_json(Settings{}), changed, settings.removed_entries);
                    if (auto record = from_json(merged)) {
                        // from_json leaves the bookkeeping empty, so it is moved across before the
                        // old record is replaced. The caller's record then holds the file's values
                        // too, not just the file on disk.
                        record->file_image = std::move(settings.file_image);
                        record->changed_keys = std::move(settings.changed_keys);
                        record->removed_entries = std::move(settings.removed_entries);
                        settings = std::move(*record);
                    }
                    unlist(u.paths, path);
                    break;
                }
                // The file has gone, so there is nothing to protect and the save goes on as usual.
                case FileRead::Kind::Missing: unlist(u.paths, path); break;
                case FileRead::Kind::NoSettings: {
                    const fs::path aside = put_aside_name(path);
                    const auto ec = platform::replace_by_rename(path, aside);
                    if (!ec) {
                        core::base::log_warn(
                            kLogTarget,
                            "settings: the file that held no settings is now kept as settings.json.<time>.bad");
                        unlist(u.paths, path);
                    } else if (ec == std::errc::no_such_file_or_directory) {
                        // The file vanished between the read and the rename, which leaves nothing
                        // to write over.
                        unlist(u.paths, path);
                    } else {
                        // The path stays on the list, so the next save tries again from the read.
                        return finish(std::unexpected(not_written_over()));
                    }
                    break;
                }
                case FileRead::Kind::Unreadable:
                default: return finish(std::unexpected(not_written_over()));
            }
        }
    }

    // Write through a temporary file named after this process, flushed and renamed over the file.
    const std::string temp_name = temporary_name(path, platform::current_pid());
    // The text comes from settings rather than current, since a merge above may have replaced the
    // record. Mode 0600 lets only the owner read and write the file.
    auto written = core::base::write_file_atomic(path, file_text(settings),
                                                 {.mode = 0600, .create_parents = true, .temp_name = temp_name});
    if (!written) return finish(std::unexpected(SaveError{SaveError::Kind::Io, written.error()}));
    return finish({});
}

}  // namespace velto::core::settings
