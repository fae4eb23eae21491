#include "core/base/log_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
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

namespace {

// Whether the file's first bytes open a line of velto's log ("[YYYY-MM-DDTHH:MM:SSZ "), or it is
// empty; a file that cannot be opened for reading is judged by the open for appending instead.
bool begins_as_velto_log(const fs::path& file) {
    auto opened = platform::File::open(file, platform::OpenMode::Read);
    if (!opened) return true;
    constexpr std::string_view kShape = "[0000-00-00T00:00:00Z ";
    std::array<char, kShape.size()> head{};
    const auto n = opened->read_at(0, head);
    if (!n || *n == 0) return true;
    if (*n < head.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = head[i] >= '0' && head[i] <= '9';
        if (kShape[i] == '0' ? !digit : head[i] != kShape[i]) return false;
    }
    return true;
}

// An open that found something at the log's name which is no log of velto's.
bool no_log_of_veltos(const std::error_code& ec) {
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::invalid_argument ||
           ec == std::errc::is_a_directory || ec == std::errc::too_many_links;
}

// What stood at the log's name, as the notice names it.
std::string what_stood(const fs::path& file) {
    const auto st = platform::path_status(file, platform::FollowLinks::No);
    if (!st) return "something that is no log of velto's";
    switch (st->kind) {
        case platform::PathKind::Link: return "a link";
        case platform::PathKind::Directory: return "a folder";
        case platform::PathKind::Other: return "a special file (a FIFO, socket or device)";
        case platform::PathKind::File: break;
    }
    return "a file that is no log of velto's";
}

}  // namespace

LogFileOps LogFileOps::system() {
    return {
        [](const fs::path& from, const fs::path& to) { return platform::replace_by_rename(from, to); },
        [](const fs::path& path) { return platform::File::open(path, platform::OpenMode::Append, 0600); },
    };
}

std::expected<LogFile, std::string> LogFile::open(const fs::path& folder, LogFileOps ops) {
    std::error_code ec = platform::create_folders(folder);
    if (ec)
        return std::unexpected("The log folder " + folder.string() + " could not be created: " + ec.message() + ".");
    const fs::path file = folder / std::string(kLogFileName);
    // Something at the log's name that is not velto's log is set aside beside it with its bytes,
    // never appended to, and the log starts anew; the first line says so.
    std::string set_aside;
    const auto set_aside_what_stood = [&](std::optional<std::string> known = {}) -> std::optional<std::string> {
        const std::string what = known ? *known : what_stood(file);
        auto aside = platform::set_aside(file);
        if (!aside)
            return "The log file " + file.string() + " could not be opened: " + what +
                   " is at its name and could not be set aside (" + aside.error().message() + ").";
        set_aside = fmt::format("velto.log: {} was at the log's name; it is set aside as {}, and the log starts anew",
                                what, aside->filename().string());
        return std::nullopt;
    };
    if (!begins_as_velto_log(file))
        if (auto failed = set_aside_what_stood()) return std::unexpected(*failed);
    if (auto st = platform::path_status(file, platform::FollowLinks::No);
        st && st->kind == platform::PathKind::File && st->size > kRotateBytes)
        (void)ops.rename(file, folder / std::string(kOldLogFileName));
    auto opened = ops.open_append(file);
    if (!opened && set_aside.empty() && no_log_of_veltos(opened.error())) {
        std::optional<std::string> what;
        if (opened.error() == std::errc::too_many_links) what = "a second name of another file";
        if (auto failed = set_aside_what_stood(what)) return std::unexpected(*failed);
        opened = ops.open_append(file);
    }
    if (!opened)
        return std::unexpected("The log file " + file.string() + " could not be opened: " + opened.error().message() +
                               ".");
    const std::uint64_t written = opened->size().value_or(0);
    LogFile log(folder, std::move(ops), std::move(*opened), written);
    log.set_aside_ = std::move(set_aside);
    return log;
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

bool install_logger(const std::optional<fs::path>& folder) {
    static std::mutex mu;
    static std::optional<bool> installed_with_file;
    std::lock_guard lk(mu);
    if (installed_with_file) return *installed_with_file;
    std::shared_ptr<LogSink> sink;
    std::string set_aside;
    if (folder) {
        if (auto file = LogFile::open(*folder)) {
            set_aside = file->set_aside();
            sink = std::make_shared<FileSink>(std::move(*file));
            if (!set_aside.empty()) {
                // Said on standard error too: the person who put it there may look only there.
                const std::string line = "velto: " + set_aside + ".\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            }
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
    if (!set_aside.empty()) log_warn("velto_core::log", "{}", set_aside);
    return *installed_with_file;
}

}  // namespace velto::core::base
