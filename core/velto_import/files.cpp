#include "core/velto_import/files.h"

#include <atomic>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/velto_import/keys.h"

namespace velto::core::velto_import {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "velto_core::velto_import";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::atomic<std::uint64_t>& set_aside_count() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// The lines of a text, each trimmed of white space (a carriage return before its line feed
// too), empty ones passed over; `reads` tells a line that reads from one that does not.
template <class Reads>
LinesRead lines_of(std::string_view rest, Reads reads) {
    LinesRead out;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = base::trim_white(rest.substr(0, end));
        if (!line.empty()) {
            if (reads(line))
                out.lines.emplace(line);
            else
                out.whole = false;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

// The lines that read of a file set aside go back under its name, only when nothing took the name
// meanwhile: a new file made whole beside it, then renamed without replacing anything.
void put_back_lines(store::FileOps& ops, const fs::path& path, const std::set<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    auto temp = path;
    temp.replace_filename(path.filename().string() + ".new" + base::random_temp_suffix());
    auto ec = ops.create_new(temp, text, store::Flush::Yes);
    if (!ec) ec = ops.rename_no_replace(temp, path);
    if (ec) {
        (void)ops.remove(temp);
        base::log_warn(kTarget, "the lines of the import file {} that read could not be put back ({})",
                       path.filename().string(), store::kind_name(ec));
    }
}

// A file of lines: read whole, or set aside with the lines that read put back. The error only when
// it is there, does not read whole and could not be set aside.
// A file with a copy (`copied`) takes the lines of its copy too when it does not read whole.
template <class Parse>
std::expected<std::set<std::string>, std::error_code> read_lines_file(store::FileOps& ops, const fs::path& path,
                                                                      Parse parse,
                                                                      std::uint64_t limit = base::kReadLimit,
                                                                      bool copied = false) {
    // A file larger than its limit is not velto's doing: it is set aside unread, like a damaged one.
    auto text = ops.read(path, limit);
    if (!text && text.error().kind == base::ReadFailure::Missing) return std::set<std::string>{};
    LinesRead read;
    if (text) {
        read = parse(*text);
        if (read.whole) return std::move(read.lines);
    }
    if (auto ec = set_aside_own(ops, path)) {
        base::log_warn(kTarget,
                       "the import file {} does not read and could not be moved aside ({}): it is left as it is",
                       path.filename().string(), store::kind_name(ec));
        return std::unexpected(ec);
    }
    if (!text && base::is_too_large(text.error()))
        base::log_warn(kTarget, "the import file {} is larger than the {} bytes it can hold: it is moved aside unread",
                       path.filename().string(), limit);
    else
        base::log_warn(kTarget,
                       "the import file {} does not read: it is moved aside, and the {} line(s) of it that read go on",
                       path.filename().string(), read.lines.size());
    // The copy follows the file; one that does not read adds nothing.
    if (copied) {
        const auto before = read.lines.size();
        if (auto copy = ops.read(copy_beside(path), limit)) read.lines.merge(parse(*copy).lines);
        base::log_warn(kTarget, "the import file {}: {} line(s) more come back from its copy", path.filename().string(),
                       read.lines.size() - before);
    }
    put_back_lines(ops, path, read.lines);
    return std::move(read.lines);
}

template <class T, class Parse>
std::expected<std::vector<T>, ListUnreadable> read_list(store::FileOps& ops, const fs::path& path, Parse parse) {
    auto text = ops.read(path);
    if (!text && text.error().kind == base::ReadFailure::Missing) return std::vector<T>{};
    if (text) {
        if (auto list = parse(*text)) return std::move(*list);
    }
    // Read as empty only once it is out of the way: a write must never replace what it held.
    if (auto ec = set_aside_own(ops, path)) {
        base::log_warn(kTarget,
                       "the import file {} does not read and could not be moved aside ({}): it is left as it is",
                       path.filename().string(), store::kind_name(ec));
        return std::unexpected(ListUnreadable{ec});
    }
    base::log_warn(kTarget, "the import file {} does not read: it is moved aside and read as empty",
                   path.filename().string());
    return std::vector<T>{};
}

}  // namespace

std::error_code set_aside_own(store::FileOps& ops, const fs::path& path) {
    auto aside = store::set_aside(ops, path);
    if (!aside) return aside.error();
    set_aside_count().fetch_add(1);
    return {};
}

std::uint64_t files_set_aside() { return set_aside_count().load(); }

LinesRead parse_ledger(std::string_view text) {
    return lines_of(text, [](std::string_view line) { return base::is_valid_utf8(line); });
}

LinesRead parse_removed_ids(std::string_view text) { return lines_of(text, is_row_id); }

std::expected<std::set<std::string>, std::error_code> read_removed_ids(store::FileOps& ops, const fs::path& folder) {
    return read_lines_file(ops, folder / kRemovedFile, parse_removed_ids, kRemovedReadLimit);
}

std::error_code write_removed_ids(store::FileOps& ops, const fs::path& folder, const std::set<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += id + "\n";
    return write_replace(ops, folder / kRemovedFile, text);
}

fs::path import_folder(const fs::path& data_folder, std::string_view user_id) {
    return data_folder / std::string(kImportsFolder) / owner_tag(user_id);
}

std::optional<fs::path> kept_copy_path(const fs::path& folder, std::string_view id) {
    if (!is_row_id(id)) return std::nullopt;
    return folder / std::string(kAudioFolder) / (std::string(id) + ".velto-audio");
}

std::error_code write_replace(store::FileOps& ops, const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path())
        if (auto ec = ops.create_directories(path.parent_path())) return ec;
    return store::write_replacing(ops, path, bytes, path.filename().string() + ".new");
}

std::expected<std::vector<Row>, ListUnreadable> read_rows(store::FileOps& ops, const fs::path& path) {
    return read_list<Row>(ops, path, parse_rows);
}
fs::path copy_beside(const fs::path& path) {
    auto copy = path;
    copy.replace_filename(path.stem().string() + "-copy" + path.extension().string());
    return copy;
}

std::expected<std::vector<TakeGroup>, ListUnreadable> read_take_groups(store::FileOps& ops, const fs::path& path) {
    const auto text = ops.read(path);
    if (text) {
        if (auto groups = parse_take_groups(*text)) return std::move(*groups);
    } else if (text.error().kind == base::ReadFailure::Missing) {
        return std::vector<TakeGroup>{};
    }
    // It is there and does not read: set aside, and the groups come back from the copy written
    // after it, so that the takes of a paused recording are not split for it.
    auto groups = read_list<TakeGroup>(ops, path, parse_take_groups);
    if (!groups || path.filename() != kTakeGroupsFile) return groups;
    if (const auto copy = ops.read(copy_beside(path)))
        if (auto kept = parse_take_groups(*copy)) {
            base::log_warn(kTarget, "the import file {} comes back from its copy ({} group(s))",
                           path.filename().string(), kept->size());
            return std::move(*kept);
        }
    return groups;
}
std::expected<std::vector<Waiting>, ListUnreadable> read_waiting(store::FileOps& ops, const fs::path& path) {
    return read_list<Waiting>(ops, path, parse_waiting);
}

std::error_code Row::write_list(store::FileOps& ops, const fs::path& path, const std::vector<Row>& list) {
    return write_replace(ops, path, rows_text(list));
}
std::error_code TakeGroup::write_list(store::FileOps& ops, const fs::path& path, const std::vector<TakeGroup>& list) {
    const auto text = take_groups_text(list);
    if (auto ec = write_replace(ops, path, text)) return ec;
    if (path.filename() != kTakeGroupsFile) return {};
    // The copy follows the list: one that did not follow is older, and read only when the list
    // itself does not read (it then lacks at most the last change).
    if (auto ec = write_replace(ops, copy_beside(path), text))
        base::log_warn(kTarget, "the copy of the import file {} could not be written ({})", path.filename().string(),
                       store::kind_name(ec));
    return {};
}
std::error_code Waiting::write_list(store::FileOps& ops, const fs::path& path, const std::vector<Waiting>& list) {
    return write_replace(ops, path, waiting_text(list));
}

bool read_json_flag(store::FileOps& ops, const fs::path& path) {
    const auto text = ops.read(path);
    if (!text) return false;
    std::string_view t = *text;
    while (!t.empty() && is_json_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_json_space(t.back())) t.remove_suffix(1);
    return t == "true";
}

std::error_code write_json_flag(store::FileOps& ops, const fs::path& path, bool value) {
    return write_replace(ops, path, value ? "true" : "false");
}

std::expected<Ledger, std::error_code> read_ledger(store::FileOps& ops, const fs::path& path) {
    auto keys = read_lines_file(ops, path, parse_ledger, base::kReadLimit, path.filename() == kLedgerFile);
    if (!keys) return std::unexpected(keys.error());
    return Ledger{path, std::move(*keys)};
}

std::expected<void, std::string> write_ledger(store::FileOps& ops, Ledger& ledger, std::string_view key) {
    return write_ledger_keys(ops, ledger, {std::string(key)});
}

std::expected<void, std::string> write_ledger_keys(store::FileOps& ops, Ledger& ledger,
                                                   const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (key.find_first_of("\r\n") != std::string::npos) return std::unexpected("a ledger key is one line");
    std::vector<std::string> added;
    for (const auto& key : keys)
        if (ledger.keys.insert(key).second) added.push_back(key);
    if (added.empty()) return {};
    std::string text;
    for (const auto& k : ledger.keys) {
        text += k;
        text += '\n';
    }
    if (auto ec = write_replace(ops, ledger.path, text)) {
        for (const auto& key : added) ledger.keys.erase(key);
        return std::unexpected(store::kind_name(ec));
    }
    // The copy follows: one that did not follow lacks this write's keys, and is read only when the
    // ledger itself does not read.
    if (ledger.path.filename() == kLedgerFile)
        if (auto ec = write_replace(ops, copy_beside(ledger.path), text))
            base::log_warn(kTarget, "the copy of the import file {} could not be written ({})",
                           ledger.path.filename().string(), store::kind_name(ec));
    return {};
}

std::mutex& file_lock() {
    static auto* mu = new std::mutex;  // never destroyed: passes may still run while the process ends
    return *mu;
}

std::mutex& take_groups_lock() {
    static auto* mu = new std::mutex;
    return *mu;
}

}  // namespace velto::core::velto_import
