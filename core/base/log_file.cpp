#include "core/base/log_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "core/base/utf8.h"
#include "core/crash/scrub_text.h"

namespace velto::core::base {
namespace fs = std::filesystem;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The text as it may reach the disk: scrubbed, and with invalid UTF-8 replaced first so that no
// line slips past the rules because of one bad byte. Nothing when it goes out unchanged.
std::optional<std::string> cleaned(std::string_view bytes) {
    if (core::base::is_valid_utf8(bytes)) {
        auto scrubbed = core::crash::scrub_text(bytes);
        if (!scrubbed.changed()) return std::nullopt;
        return scrubbed.str();
    }
    const std::string valid = core::base::lossy_utf8(bytes);
    return core::crash::scrub_text(valid).str();
}

}  // namespace

LogFileOps LogFileOps::system() {
    return {
        [](const fs::path& from, const fs::path& to) { return platform::replace_by_rename(from, to); },
        [](const fs::path& path) { return platform::File::open(path, platform::OpenMode::Append, 0600); },
    };
}

std::expected<LogFile, std::string> LogFile::open(const fs::path& folder, LogFileOps ops) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected("The log folder " + folder.string() + " could not be created: " + ec.message() + ".");
    const fs::path file = folder / std::string(kLogFileName);
    if (auto st = platform::path_status(file, platform::FollowLinks::Yes); st && st->size > kRotateBytes)
        (void)ops.rename(file, folder / std::string(kOldLogFileName));
    auto opened = ops.open_append(file);
    if (!opened)
        return std::unexpected("The log file " + file.string() + " could not be opened: " + opened.error().message() +
                               ".");
    const std::uint64_t written = opened->size().value_or(0);
    return LogFile(folder, std::move(ops), std::move(*opened), written);
}

LogFile::LogFile(fs::path folder, LogFileOps ops, platform::File file, std::uint64_t written)
    : folder_(std::move(folder)), ops_(std::move(ops)), file_(std::move(file)), written_(written) {}

void LogFile::rotate() {
    const fs::path current = folder_ / std::string(kLogFileName);
    if (ops_.rename(current, folder_ / std::string(kOldLogFileName))) {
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
    auto n = file_.write(bytes);
    if (!n) return std::unexpected(n.error());
    const std::size_t taken = *n;
    written_ = saturating_add(written_, taken);
    if (taken > 0) at_line_start_ = bytes[taken - 1] == '\n';
    return taken;
}

struct FileSink::State {
    explicit State(LogFile f) : file(std::move(f)) {}
    std::mutex mu;
    LogFile file;
};

FileSink::FileSink(LogFile file) : state_(std::make_shared<State>(std::move(file))) {}

void FileSink::write(const LogRecord& record) {
    const std::string line = format_log_line(record);
    std::lock_guard lk(state_->mu);
    std::string_view rest = line;
    while (!rest.empty()) {
        auto taken = state_->file.write(rest);
        if (!taken || *taken == 0) return;  // the line is lost
        rest.remove_prefix(std::min(*taken, rest.size()));
    }
    (void)state_->file.flush();
}

void StderrSink::write(const LogRecord& record) {
    static std::mutex mu;
    const std::string line = format_log_line(record);
    const auto clean = cleaned(line);
    const std::string_view out = clean ? std::string_view(*clean) : std::string_view(line);
    std::lock_guard lk(mu);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

bool install_logger(const std::optional<fs::path>& folder) {
    static std::mutex mu;
    static std::optional<bool> installed_with_file;
    std::lock_guard lk(mu);
    if (installed_with_file) return *installed_with_file;
    std::shared_ptr<LogSink> sink;
    if (folder) {
        if (auto file = LogFile::open(*folder)) sink = std::make_shared<FileSink>(std::move(*file));
    }
    installed_with_file = sink != nullptr;
    if (!sink) sink = std::make_shared<StderrSink>();
    install_log_sink(std::move(sink));
    mark_logger_installed();
    return *installed_with_file;
}

}  // namespace velto::core::base
