#pragma once
// The dictation loop: the long-running task that turns the dictation shortcut's events into takes.
// It owns the one take being recorded (or the one start waiting for its 150 ms), watches it every
// 80 ms while it records (the signed-in person, a locked session, a lost microphone, the 600 s
// limit, the level meter), and hands every ended take to a processing task of its own, so that the
// next take can record while the one before is transcribed and pasted.
//
// The loop runs on one thread of the blocking pool and is the only code that touches the current
// take; it never waits for processing, and microphones are closed on the blocking pool. A failed
// run (a panic) is started again after 1 s with the same channel; the loop ends for good when the
// channel closes.
#include <chrono>
#include <memory>
#include <mutex>

#include "app/dictation/take_processing.h"
#include "app/shortcuts/key_watch.h"

namespace velto::app::dictation {

inline constexpr auto kTick = std::chrono::milliseconds(80);
inline constexpr auto kLockQueryInterval = std::chrono::seconds(1);
inline constexpr auto kLongestTake = std::chrono::seconds(600);
inline constexpr auto kRestartDelay = std::chrono::seconds(1);

// The receiving side of the dictation channel, read by one run at a time.
struct SharedReceiver {
    std::shared_ptr<shortcuts::ShortcutChannel> events;
    std::mutex mu;
};

// One run of the loop; returns when the channel is closed.
void run_takes(std::shared_ptr<const TakeFlow> flow, SharedReceiver& receiver);
// Runs the loop and starts it again after a failure; returns when the channel is closed.
void supervise_loop(std::shared_ptr<const TakeFlow> flow, std::shared_ptr<shortcuts::ShortcutChannel> events);
// Starts the supervised loop on the blocking pool of the flow's run time.
void spawn_loop(std::shared_ptr<const TakeFlow> flow, std::shared_ptr<shortcuts::ShortcutChannel> events);

}  // namespace velto::app::dictation
