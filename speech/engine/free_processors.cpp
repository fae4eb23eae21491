#include "speech/engine/free_processors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velto::speech::engine {

ProcessorMeter::ProcessorMeter() : ProcessorMeter(platform::processor_times) {}

ProcessorMeter::ProcessorMeter(Read read) : read_(std::move(read)) { mark(); }

void ProcessorMeter::mark() { mark_ = read_ ? read_() : std::nullopt; }

std::optional<double> ProcessorMeter::free_since_mark() const {
    if (!mark_) return std::nullopt;
    const auto now = read_();
    if (!now || now->at - mark_->at < kShortestWindow) return std::nullopt;
    const auto idle = now->idle - mark_->idle;
    const auto own = now->own - mark_->own;
    if (idle.count() < 0 || own.count() < 0) return std::nullopt;
    // This process's own time counts as free: its threads ran on those processors.
    return std::chrono::duration<double>(idle + own) / std::chrono::duration<double>(now->at - mark_->at);
}

int threads_for_take(int engine_threads, std::optional<double> free_processors) {
    if (!free_processors || !std::isfinite(*free_processors)) return engine_threads;
    // A processor three quarters free counts; one half free does not: a thread beside a program that
    // holds its processor half the time still keeps the others spinning for it.
    const double whole = std::floor(*free_processors + 0.25);
    if (whole <= 1.0) return 1;
    if (whole >= static_cast<double>(engine_threads)) return engine_threads;
    return static_cast<int>(whole);
}

}  // namespace velto::speech::engine
