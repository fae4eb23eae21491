#include "core/velto_import/files.h"

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/velto_import/keys.h"

namespace velto::core::velto_import {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "velto_core::velto_import";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <class T, class Parse>
std::expected<std::vector<T>, ListUnreadable> read_list(store::FileOps& ops, const fs::path& path, Parse parse) {
    auto text = ops.read(path);
    if (!text && text.error().kind == base::ReadFailure::Missing) return std::vector<T>{};
    if (text) {
        if (auto list = parse(*text)) return std::move(*list);
    }
    // Read as empty only once it is out of the way: a write must never replace what it held.
    if (auto aside = store::set_aside(ops, path); !aside) {
        base::log_warn(kTarget,
                       "the import file {} does not read and could not be moved aside ({}): it is left as it is",
                       path.filename().string(), store::kind_name(aside.error()));
        return std::unexpected(ListUnreadable{aside.error()});
    }
    base::log_warn(kTarget, "the import file {} does not read: it is moved aside and read as empty",
                   path.filename().string());
    return std::vector<T>{};
}

}  // namespace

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
std::expected<std::vector<TakeGroup>, ListUnreadable> read_take_groups(store::FileOps& ops, const fs::path& path) {
    return read_list<TakeGroup>(ops, path, parse_take_groups);
}
std::expected<std::vector<Waiting>, ListUnreadable> read_waiting(store::FileOps& ops, const fs::path& path) {
    return read_list<Waiting>(ops, path, parse_waiting);
}

std::error_code Row::write_list(store::FileOps& ops, const fs::path& path, const std::vector<Row>& list) {
    return write_replace(ops, path, rows_text(list));
}
std::error_code TakeGroup::write_list(store::FileOps& ops, const fs::path& path, const std::vector<TakeGroup>& list) {
    return write_replace(ops, path, take_groups_text(list));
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
    Ledger ledger{path, {}};
    auto text = ops.read(path);
    if (!text) {
        if (text.error().kind == base::ReadFailure::Missing) return ledger;
        return std::unexpected(text.error().code ? text.error().code : std::make_error_code(std::errc::io_error));
    }
    if (!base::is_valid_utf8(*text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_white(line);
        if (!line.empty()) ledger.keys.emplace(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return ledger;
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
