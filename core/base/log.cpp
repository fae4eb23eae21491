#include "core/base/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velto::core::base {

namespace {

struct Registry {
    std::mutex mu;
    std::shared_ptr<LogSink> sink;
    std::vector<std::weak_ptr<std::function<void(const LogRecord&)>>> watchers;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives static destructors that may still log
    return *r;
}

struct Directive {
    std::string_view name;  // empty: the default
    LogLevel level;
};

// "warn,velto_windows_lib=info,velto_speech=info,velto_core=info"
constexpr Directive kFilter[] = {
    {"", LogLevel::Warn},
    {"velto_windows_lib", LogLevel::Info},
    {"velto_speech", LogLevel::Info},
    {"velto_core", LogLevel::Info},
};

std::atomic<bool> g_installed{false};

}  // namespace

std::string_view log_level_name(LogLevel l) {
    switch (l) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "INFO";
}

bool log_enabled(LogLevel level, std::string_view target) {
    const Directive* best = nullptr;
    for (const auto& d : kFilter) {
        if (!target.starts_with(d.name)) continue;
        if (!best || d.name.size() > best->name.size()) best = &d;
    }
    return best && level <= best->level;
}

std::string format_log_line(const LogRecord& record) {
    const std::time_t t = std::chrono::system_clock::to_time_t(record.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string out =
        fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {:<5} {}] ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_sec, log_level_name(record.level), record.target);
    out.reserve(out.size() + record.message.size() + 1);
    for (char c : record.message) {
        out.push_back(c);
        if (c == '\n') out += "    ";
    }
    out.push_back('\n');
    return out;
}

bool logger_installed() { return g_installed.load(); }
void mark_logger_installed() { g_installed.store(true); }

void write_log(LogLevel level, std::string_view target, std::string message) {
    LogRecord record{level, std::string(target), std::move(message), std::chrono::system_clock::now()};
    auto& r = registry();
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lk(r.mu);
        sink = r.sink;
        for (auto it = r.watchers.begin(); it != r.watchers.end();) {
            if (auto watcher = it->lock()) {
                (*watcher)(record);
                ++it;
            } else {
                it = r.watchers.erase(it);
            }
        }
    }
    if (sink) {
        sink->write(record);
    } else {
        const std::string line = format_log_line(record);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

std::shared_ptr<LogSink> install_log_sink(std::shared_ptr<LogSink> sink) {
    auto& r = registry();
    std::lock_guard lk(r.mu);
    std::swap(r.sink, sink);
    return sink;
}

std::shared_ptr<void> detail::watch_log(std::function<void(const LogRecord&)> watcher) {
    auto handle = std::make_shared<std::function<void(const LogRecord&)>>(std::move(watcher));
    auto& r = registry();
    std::lock_guard lk(r.mu);
    r.watchers.push_back(handle);
    return handle;
}

}  // namespace velto::core::base
