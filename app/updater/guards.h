#pragma once
// The guards every background update job runs under: a time limit for one pass and a watch that
// stops a download once a meeting starts (asked every 2 s). A guarded piece of work runs on a
// thread of its own with a stop token; when the guard ends first the token is asked to stop, the
// work is given up (a request in flight ends within about a second) and waited for, and the guard
// answers nothing. Guards read time from the injected clock: a test clock moves them only when
// it is moved.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/log.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "platform/process.h"

namespace velto::app::updater {

inline constexpr std::string_view kUpdaterTarget = "velto_windows_lib::updater";
inline constexpr std::chrono::seconds kMeetingWatchEvery{2};

namespace guard_detail {

// Waits until the clock reaches `deadline` (true) or `done` is asked to stop (false), looking at the
// clock every 50 ms of real time.
inline bool wait_until(core::base::Clock& clock, core::base::Clock::steady_time deadline, core::base::StopToken done) {
    std::mutex mu;
    core::base::StopCondition cv;
    std::unique_lock lk(mu);
    while (clock.steady_now() < deadline) {
        cv.wait_for(lk, done, std::chrono::milliseconds(50), [] { return false; });
        if (done.stop_requested()) return false;
    }
    return !done.stop_requested();
}

// Runs the work beside the watch; the watch answers true when it ended first.
template <class T>
std::optional<T> race(const std::function<T(core::base::StopToken)>& work, core::base::StopToken outer,
                      const std::function<bool(core::base::StopToken done)>& watch) {
    core::base::StopSource work_stop;
    core::base::StopSource done;
    core::base::StopCallback chain(outer, [&] { work_stop.request_stop(); });
    std::optional<T> result;
    std::thread runner([&] {
        platform::set_thread_name("velto-update");
        result.emplace(work(work_stop.get_token()));
        done.request_stop();
    });
    const bool fired = watch(done.get_token());
    if (fired) work_stop.request_stop();
    runner.join();
    if (fired) return std::nullopt;
    return result;
}

}  // namespace guard_detail

// The work's result, or nothing when `limit` passed first (then "{job}: no answer within {secs} s,
// tried again later" is logged).
template <class T>
std::optional<T> with_time_limit(core::base::Clock& clock, std::string_view job, std::chrono::seconds limit,
                                 const std::function<T(core::base::StopToken)>& work,
                                 core::base::StopToken outer = {}) {
    const auto deadline = clock.steady_now() + limit;
    return guard_detail::race<T>(work, outer, [&](core::base::StopToken done) {
        if (!guard_detail::wait_until(clock, deadline, done)) return false;
        core::base::log_warn(kUpdaterTarget, "{}: no answer within {} s, tried again later", job, limit.count());
        return true;
    });
}

// The work's result, or nothing when a meeting started first (then "{job}: a meeting started; the
// download stops and is tried again later" is logged).
template <class T>
std::optional<T> stop_when_meeting_starts(core::base::Clock& clock,
                                          const std::function<std::optional<std::string>()>& running_meeting,
                                          std::string_view job, const std::function<T(core::base::StopToken)>& work,
                                          core::base::StopToken outer = {}) {
    return guard_detail::race<T>(work, outer, [&](core::base::StopToken done) {
        while (guard_detail::wait_until(clock, clock.steady_now() + kMeetingWatchEvery, done)) {
            if (running_meeting()) {
                core::base::log_info(kUpdaterTarget,
                                     "{}: a meeting started; the download stops and is tried again later", job);
                return true;
            }
        }
        return false;
    });
}

}  // namespace velto::app::updater
