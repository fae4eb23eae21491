#pragma once
// How many compute threads a take may use while other programs hold processors. ggml's threads wait
// for each other at every operation by spinning: with two threads on two processors and a busy
// program on one of them, the thread beside it gets its processor a scheduler slice at a time and
// the other spins meanwhile, and a take of 90 ms took seconds. So each take runs on no more threads
// than there were processors free to this process (idle, or running this process itself) over the
// time before it: since the meter's mark, which the engine sets when a take begins to be recorded
// and when a take ends. The meter lives on the speech-engine thread; it takes no lock.
#include <chrono>
#include <functional>
#include <optional>

#include "platform/processors.h"

namespace velto::speech::engine {

class ProcessorMeter {
public:
    using Read = std::function<std::optional<platform::ProcessorTimes>()>;
    // A reading shorter than this says too little: the system counts idle time in ticks of 10 to
    // 16 ms per processor.
    static constexpr std::chrono::milliseconds kShortestWindow{40};

    // Reads the system's processors.
    ProcessorMeter();
    explicit ProcessorMeter(Read read);
    // The window of the next reading begins now.
    void mark();
    // The processors free to this process since the mark; none when the system says nothing or
    // the window is shorter than kShortestWindow.
    std::optional<double> free_since_mark() const;

private:
    Read read_;
    std::optional<platform::ProcessorTimes> mark_;
};

// The threads of a take: the engine's own count (engine_threads), or, with free processors read,
// as many as there were free (a processor three quarters free counts as one), at least one, never
// more than the engine's.
int threads_for_take(int engine_threads, std::optional<double> free_processors);

}  // namespace velto::speech::engine
