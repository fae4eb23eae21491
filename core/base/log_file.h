#pragma once
// The log writer: velto.log in the log folder, moved to velto.old.log once it passes 5 MiB (only
// at the start of a line), with every text scrubbed of credentials and addresses before it
// reaches the disk. And the logger that owns it: one lock per line, so lines never interleave.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/log.h"
#include "platform/file.h"

namespace velto::core::base {

inline constexpr std::uint64_t kRotateBytes = 5'242'880;
inline constexpr std::string_view kLogFileName = "velto.log";
inline constexpr std::string_view kOldLogFileName = "velto.old.log";

// The file operations the writer uses, replaceable so tests can make a rename or reopen fail.
struct LogFileOps {
    // Renames over the target.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // The file opened for appending (created when missing).
    std::function<std::expected<platform::File, std::error_code>(const std::filesystem::path& path)> open_append;
    static LogFileOps system();
};

class LogFile {
public:
    // Makes the folder (with its parents), moves a velto.log of more than 5 MiB to velto.old.log
    // (a failure there is ignored) and opens velto.log for appending. What stands at velto.log and is
    // not velto's log (a link, a folder, a FIFO or device, a second name, a file whose first line is
    // no line of velto's) is set aside beside it (platform::set_aside), never appended to, and the
    // log starts anew; set_aside() then says so in a line of its own.
    static std::expected<LogFile, std::string> open(const std::filesystem::path& folder,
                                                    LogFileOps ops = LogFileOps::system());

    LogFile(LogFile&& other) noexcept = default;
    LogFile& operator=(LogFile&& other) noexcept = default;

    // Writes the bytes (a whole formatted line as a rule) and returns how many were taken. Rotates
    // first when at a line start past the limit. A text the scrubbing rules change is written whole
    // in its changed form and counts as fully taken.
    std::expected<std::size_t, std::error_code> write(std::string_view bytes);
    // The same for bytes already cleaned (FileSink cleans a line before it takes its lock).
    std::expected<std::size_t, std::error_code> write_cleaned(std::string_view bytes);
    // Writes go straight to the file.
    std::expected<void, std::error_code> flush() { return {}; }

    std::uint64_t written() const { return written_; }
    std::uint64_t limit() const { return limit_; }
    bool at_line_start() const { return at_line_start_; }
    const std::filesystem::path& folder() const { return folder_; }
    // What open set aside at the log's name, in a sentence for the log's first line; empty when nothing.
    const std::string& set_aside() const { return set_aside_; }

private:
    LogFile(std::filesystem::path folder, LogFileOps ops, platform::File file, std::uint64_t written);
    void rotate();
    std::expected<std::size_t, std::error_code> write_whole(std::string_view bytes);
    std::expected<std::size_t, std::error_code> write_as_is(std::string_view bytes);

    std::filesystem::path folder_;
    LogFileOps ops_;
    platform::File file_;
    std::uint64_t written_ = 0;
    std::uint64_t limit_ = kRotateBytes;
    bool at_line_start_ = true;
    std::string set_aside_;
};

// A sink that formats and cleans each record, then hands the line to the writer in full under
// one lock (the cleaning runs before it, so a long line holds no other thread); a write failure
// loses that line.
class FileSink final : public LogSink {
public:
    explicit FileSink(LogFile file);
    void write(const LogRecord& record) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A sink that writes formatted, scrubbed lines to standard error (when there is no log folder).
class StderrSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// Installs the process's logger once: the log file in the folder, or standard error when there is
// no folder or the file cannot be opened (a file that cannot be opened is named once on standard error,
// with why). Returns whether the file is in use.
// Later calls change nothing and return whether the first one used a file.
bool install_logger(const std::optional<std::filesystem::path>& folder);

}  // namespace velto::core::base
