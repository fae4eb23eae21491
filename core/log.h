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

namespace velto::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
    Level level;
    std::string target;
    std::string message;
    // When the record was made.
    std::chrono::system_clock::time_point time{};
};

// "[2026-12-15T04:17:38Z INFO  target] message" and a line feed: the time in UTC to the second, the level
// padded to five characters; each line feed inside the message is followed by four spaces.
std::string format_line(const Record& record);

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// Where records go once they pass the filter.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

// Whether a record of this level and target passes the process's fixed filter
// "warn,velto_windows_lib=info,velto_speech=info,velto_core=info": the most specific directive whose
// name is a prefix of the target decides; debug and trace never pass. No environment variable changes it.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message);

// Replaces the process's sink (nullptr: standard error). Returns the previous one.
std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink);

// Whether the process's logger has been installed (see core/log_file.h); until then lines only go
// to standard error and the panic hook writes nothing.
bool logger_installed();
void set_logger_installed(bool installed);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}

// For tests: while alive, every record that passes the filter is also kept here.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Record> records() const;
    // True when some kept record's message contains the text.
    bool contains(std::string_view text) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velto::log
