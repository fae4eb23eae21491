/*
 * Hands each record to the captures still alive and then to the installed sink, or to standard
 * error when there is none. The level filter sits apart: write delivers whatever it is given, so
 * callers ask enabled first, as the header's templates do. The sink and the list of captures share
 * one registry behind one mutex, while the records of a capture have a mutex of their own.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace velto::log {

struct Capture::State {
    mutable std::mutex mu;
    std::vector<Record> records;
};

namespace {

struct Registry {
    std::mutex mu;
    std::shared_ptr<Sink> sink;
    std::vector<std::weak_ptr<Capture::State>> captures;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives static destructors that may still log
    return *r;
}

const char* level_name(Level l) {
    switch (l) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

}  // namespace

bool enabled(Level level, std::string_view target) {
    // Own modules pass information and above; everything else warnings and errors.
    for (std::string_view own : {"velto_windows_lib", "velto_speech", "velto_core"}) {
        // The name must be the whole target or be followed by "::": "velto_core::read_store"
        // passes at Info, while "velto_corex" falls through to the Warn limit below.
        if (target.starts_with(own) && (target.size() == own.size() || target.substr(own.size()).starts_with("::")))
            return level <= Level::Info;
    }
    return level <= Level::Warn;
}

void write(Level level, std::string_view target, std::string message) {
    Record record{level, std::string(target), std::move(message)};
    auto& r = registry();
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lk(r.mu);
        sink = r.sink;
        for (auto it = r.captures.begin(); it != r.captures.end();) {
            // An entry whose capture is gone no longer locks and is erased here, so the destructor
            // has nothing to unregister.
            if (auto st = it->lock()) {
                std::lock_guard lk2(st->mu);
                st->records.push_back(record);
                ++it;
            } else {
                it = r.captures.erase(it);
            }
        }
    }
    // The registry is unlocked by now, so a sink may itself log or be replaced meanwhile; the
    // local pointer keeps it alive until its write returns.
    if (sink) {
        sink->write(record);
    } else {
        std::fprintf(stderr, "[%s %s] %s\n", level_name(level), record.target.c_str(), record.message.c_str());
    }
}

std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink) {
    auto& r = registry();
    std::lock_guard lk(r.mu);
    std::swap(r.sink, sink);
    return sink;
}

Capture::Capture() : state_(std::make_shared<State>()) {
    auto& r = registry();
    std::lock_guard lk(r.mu);
    r.captures.push_back(state_);
}

Capture::~Capture() = default;

std::vector<Record> Capture::records() const {
    std::lock_guard lk(state_->mu);
    return state_->records;
}

bool Capture::contains(std::string_view text) const {
    std::lock_guard lk(state_->mu);
    for (const auto& r : state_->records)
        if (r.message.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace velto::log
