#pragma once
// The process-wide logger. Every line names a target, the module path of its writer
// ("velto_core::read_store", "velto_windows_lib::meeting", "velto_speech"), and reads as a sentence
// with a short feature prefix ("meeting: ..."). Secrets never go into a message.
#include <fmt/format.h>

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
};

// Where records go once they pass the filter.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

// Whether a record of this level and target passes the process's fixed filter.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message);

// Replaces the process's sink (nullptr: standard error). Returns the previous one.
std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink);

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
