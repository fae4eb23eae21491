#include "core/base/log_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "core/base/utf8.h"
#include "core/crash/scrub_text.h"
#include "platform/file.h"

namespace velto::core::base {
namespace fs = std::filesystem;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The text as it may reach the disk: scrubbed, and with invalid UTF-8 replaced first so that no
// line slips past the rules because of one bad byte. Nothing when it goes out unchanged.
std::optional<std::string> cleaned(std::string_view bytes, core::crash::RecordStart record = {}) {
    if (core::base::is_valid_utf8(bytes)) {
        auto scrubbed = core::crash::scrub_text(bytes, record);
        if (!scrubbed.changed()) return std::nullopt;
        return scrubbed.str();
    }
    const std::string valid = core::base::lossy_utf8(bytes);
    if (!core::base::is_valid_utf8(bytes.substr(0, record.at))) record = {};
    return core::crash::scrub_text(valid, record).str();
}

// A record's line as it may reach the disk. The secret a record goes on with from the records
// before it is read through the log's tail, in the order the records come (a short lock); the
// cleaning itself runs outside any lock, so that a long line holds no other logging thread.
struct CleanLine {
    std::string line;
    std::optional<std::string> clean;
    std::string_view text() const { return clean ? std::string_view(*clean) : std::string_view(line); }
};

CleanLine clean_record(const LogRecord& record, core::crash::SecretTail& tail, std::mutex& tail_mu) {
    CleanLine out{format_log_line(record), std::nullopt};
    const auto breaks = static_cast<std::size_t>(std::count(record.message.begin(), record.message.end(), '\n'));
    const std::size_t at = out.line.size() - (record.message.size() + 4 * breaks + 1);
    std::size_t continued = 0;
    {
        std::lock_guard lk(tail_mu);
        continued = tail.read(record.message);
    }
    out.clean = cleaned(out.line, {at, continued});
    return out;
}

}  // namespace

LogFileOps LogFileOps::system() {
    return {
        [](const fs::path& from, const fs::path& to) { return platform::replace_by_rename(from, to); },
        [](const fs::path& path) { return platform::File::open(path, platform::OpenMode::Append, 0600); },
    };
}

namespace {

// The refusals of a name that is not velto's own to write (platform/file.h): a second name of
// another file, a link, a special file. Any other failure (no access, a full disk) is no reason to
// write elsewhere.
bool not_velto_s_own(const std::error_code& ec) {
    return ec == std::errc::too_many_links || ec == std::errc::too_many_symbolic_link_levels ||
           ec == std::errc::invalid_argument;
}

std::expected<platform::File, std::error_code> open_rotated(const fs::path& folder, std::string_view name,
                                                            std::string_view old_name, LogFileOps& ops) {
    const fs::path file = folder / std::string(name);
    // A link is never followed to learn the size: the open below refuses it anyway.
    if (auto st = platform::path_status(file, platform::FollowLinks::No); st && st->size > kRotateBytes)
        (void)ops.rename(file, folder / std::string(old_name));
    return ops.open_append(file);
}

}  // namespace

std::expected<LogFile, std::string> LogFile::open(const fs::path& folder, LogFileOps ops) {
    std::error_code ec;
    ec = platform::create_folders(folder);
    if (ec)
        return std::unexpected("The log folder " + folder.string() + " could not be created: " + ec.message() + ".");
    const fs::path file = folder / std::string(kLogFileName);
    auto opened = open_rotated(folder, kLogFileName, kOldLogFileName, ops);
    if (opened) {
        const std::uint64_t written = opened->size().value_or(0);
        return LogFile(folder, std::move(ops), std::move(*opened), written, kLogFileName, kOldLogFileName);
    }
    const std::string refused = "The log file " + file.string() + " could not be opened: " + opened.error().message();
    if (!not_velto_s_own(opened.error())) return std::unexpected(refused + ".");
    auto own = open_rotated(folder, kOwnLogFileName, kOwnOldLogFileName, ops);
    if (!own)
        return std::unexpected(refused + "; nor could " + (folder / std::string(kOwnLogFileName)).string() + ": " +
                               own.error().message() + ".");
    const std::uint64_t written = own->size().value_or(0);
    LogFile log(folder, std::move(ops), std::move(*own), written, kOwnLogFileName, kOwnOldLogFileName);
    log.instead_of_main_ =
        refused + ", as it is not velto's own file to write; this run's log is " + log.path().string() + ".";
    return log;
}

LogFile::LogFile(fs::path folder, LogFileOps ops, platform::File file, std::uint64_t written, std::string_view name,
                 std::string_view old_name)
    : folder_(std::move(folder)),
      name_(name),
      old_name_(old_name),
      ops_(std::move(ops)),
      file_(std::move(file)),
      written_(written) {}

void LogFile::rotate() {
    const fs::path current = folder_ / name_;
    if (ops_.rename(current, folder_ / old_name_)) {
        limit_ = saturating_add(written_, kRotateBytes);
        return;
    }
    auto reopened = ops_.open_append(current);
    if (!reopened) {
        // Go on through the old handle (now velto.old.log) and try again 5 MiB later.
        limit_ = saturating_add(written_, kRotateBytes);
        return;
    }
    file_ = std::move(*reopened);
    written_ = 0;
    limit_ = kRotateBytes;
}

std::expected<std::size_t, std::error_code> LogFile::write_whole(std::string_view bytes) {
    if (auto ec = file_.write_all(bytes)) return std::unexpected(ec);
    return bytes.size();
}

std::expected<std::size_t, std::error_code> LogFile::write(std::string_view bytes) {
    if (at_line_start_ && written_ > limit_) rotate();

    if (auto changed = cleaned(bytes)) {
        auto r = write_whole(*changed);
        if (!r) return std::unexpected(r.error());
        written_ = saturating_add(written_, changed->size());
        at_line_start_ = !changed->empty() && changed->back() == '\n';
        return bytes.size();
    }
    return write_as_is(bytes);
}

std::expected<std::size_t, std::error_code> LogFile::write_cleaned(std::string_view bytes) {
    if (at_line_start_ && written_ > limit_) rotate();
    return write_as_is(bytes);
}

std::expected<std::size_t, std::error_code> LogFile::write_as_is(std::string_view bytes) {
    auto n = file_.write(bytes);
    if (!n) return std::unexpected(n.error());
    const std::size_t taken = *n;
    written_ = saturating_add(written_, taken);
    if (taken > 0) at_line_start_ = bytes[taken - 1] == '\n';
    return taken;
}

struct FileSink::State {
    explicit State(LogFile f) : file(std::move(f)) {}
    std::mutex tail_mu;
    core::crash::SecretTail tail;
    std::mutex mu;
    LogFile file;
};

FileSink::FileSink(LogFile file) : state_(std::make_shared<State>(std::move(file))) {}

void FileSink::write(const LogRecord& record) {
    const CleanLine line = clean_record(record, state_->tail, state_->tail_mu);
    std::lock_guard lk(state_->mu);
    std::string_view rest = line.text();
    while (!rest.empty()) {
        auto taken = state_->file.write_cleaned(rest);
        if (!taken || *taken == 0) return;  // the line is lost
        rest.remove_prefix(std::min(*taken, rest.size()));
    }
    (void)state_->file.flush();
}

void StderrSink::write(const LogRecord& record) {
    static std::mutex mu;
    static std::mutex tail_mu;
    static auto* tail = new core::crash::SecretTail;  // never destroyed: threads may log at the end
    const CleanLine line = clean_record(record, *tail, tail_mu);
    const std::string_view out = line.text();
    std::lock_guard lk(mu);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

namespace {
std::mutex& logger_mu() {
    static std::mutex mu;
    return mu;
}
std::optional<fs::path>& file_in_use() {
    static std::optional<fs::path> path;
    return path;
}
}  // namespace

std::optional<fs::path> log_file_in_use() {
    std::lock_guard lk(logger_mu());
    return file_in_use();
}

bool install_logger(const std::optional<fs::path>& folder) {
    static std::optional<bool> installed_with_file;
    std::lock_guard lk(logger_mu());
    if (installed_with_file) return *installed_with_file;
    std::shared_ptr<LogSink> sink;
    std::string instead;
    if (folder) {
        if (auto file = LogFile::open(*folder)) {
            instead = file->instead_of_main();
            file_in_use() = file->path();
            sink = std::make_shared<FileSink>(std::move(*file));
        } else {
            // Said once, before the first record: whoever reads standard error knows where the log went.
            const std::string line = "velto: " + file.error() + " The log goes to standard error.\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
    }
    installed_with_file = sink != nullptr;
    if (!sink) sink = std::make_shared<StderrSink>();
    install_log_sink(std::move(sink));
    mark_logger_installed();
    if (!instead.empty()) {
        // Said where the person looks for the log (its first line here) and, for a terminal, on
        // standard error: a windowed program has no standard error to read.
        log_warn("velto_windows_lib::log", "log: {}", instead);
        const std::string line = "velto: " + instead + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    return *installed_with_file;
}

}  // namespace velto::core::base
