#pragma once
// Every take that leaves the dictation loop is processed by a task of its own: its microphone is
// stopped, it waits for its turn behind the take before it, it is measured (too short, silent),
// transcribed (transcribe_or_keep), pasted into the window that was in front at the press, and its
// text is kept in the person's dictation history and counted in the totals. keep_result is shared
// with the retry of held takes.
//
// The take lock keeps take processing, the retry pass, voice edit and paste last apart; a task
// holds it from its turn to its end. The turns follow the order in which the takes ended: each
// task gives its own stop signal once it holds the lock, and waits at most 12 s for the signal of
// the take before. The history lock is held across the history write and the totals count only.
// Processing blocks (the speech step, the paste): it runs on the run time's blocking pool and does
// all its work on that thread.
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dictation/take_start.h"

namespace velto::app::dictation {

inline constexpr auto kTurnWait = std::chrono::seconds(12);
inline constexpr std::uint64_t kShortestTakeMs = 400;
inline constexpr float kSilentPeak = 0.01f;
inline constexpr std::string_view kHistoryChanged = "history-changed";

// The process-wide take lock, and a guard of it once it is free (blocks until then).
std::mutex& take_lock();
std::unique_lock<std::mutex> take_guard();
// Whether a take (or a voice edit) holds the lock now, asked without waiting. The askers take
// turns: a probe holds the lock for an instant, and another probe must not take that for a take.
bool take_lock_busy(std::mutex& lock = take_lock());

// Whether a take ended because the desktop session was locked (its text is kept, not pasted).
enum class EndedByLock : bool { No, Yes };

// The one-shot signals that keep the processing of ended takes in their order. A signal dropped
// without being given also ends the wait for it.
using TakeStop = std::promise<void>;
using TakeStopWait = std::shared_future<void>;

// Processes one ended take to its end (blocking); `wait_stop` is the signal of the take before
// (none for the first take).
void process_take(const TakeFlow& flow, Take take, EndedByLock ended_by_lock, TakeStop give_stop,
                  TakeStopWait wait_stop);

// Keeps a finished dictation in the person's history and totals, unless a sign-out is under way;
// then tells the interface that the history changed.
void keep_result(const TakeFlow& flow, std::string_view person_id, const std::string& text, std::uint64_t duration_ms,
                 std::optional<std::string> target_app, std::uint64_t transcribe_ms);

// The number of runs of characters between Unicode white space.
std::uint64_t word_count(std::string_view text);

}  // namespace velto::app::dictation
