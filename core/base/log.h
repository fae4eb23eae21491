#pragma once
// The process-wide logger. Every line names a target, the module path of its writer
// ("velto_core::read_store", "velto_windows_lib::meeting", "velto_speech"), and reads as a sentence
// with a short feature prefix ("meeting: ..."). Secrets never go into a message.
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::base {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct LogRecord {
    LogLevel level;
    std::string target;
    std::string message;
    // When the record was made.
    std::chrono::system_clock::time_point time{};
};

// "[2026-12-15T04:17:38Z INFO  target] message" and a line feed: the time in UTC to the second, the level
// padded to five characters; each line feed inside the message is followed by four spaces.
std::string format_log_line(const LogRecord& record);

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view log_level_name(LogLevel level);

// Where records go once they pass the filter.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Whether a record of this level and target passes the process's fixed filter
// "warn,velto_windows_lib=info,velto_speech=info,velto_core=info": the most specific directive whose
// name is a prefix of the target decides; debug and trace never pass. No environment variable changes it.
bool log_enabled(LogLevel level, std::string_view target);
void write_log(LogLevel level, std::string_view target, std::string message);

// Replaces the process's sink (nullptr: standard error). Returns the previous one.
std::shared_ptr<LogSink> install_log_sink(std::shared_ptr<LogSink> sink);

// Whether the process's logger has been installed (see core/log_file.h); until then lines only go
// to standard error and the panic hook writes nothing.
bool logger_installed();
void mark_logger_installed();

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::Error, target))
        write_log(LogLevel::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::Warn, target))
        write_log(LogLevel::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::Info, target))
        write_log(LogLevel::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::Debug, target))
        write_log(LogLevel::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}

namespace detail {
// For tests (tests/support/log_capture.h): while the returned handle lives, every record that passes the
// filter is also handed to `watcher`, under the logger's lock (the watcher must not log).
std::shared_ptr<void> watch_log(std::function<void(const LogRecord&)> watcher);
}  // namespace detail

}  // namespace velto::core::base
