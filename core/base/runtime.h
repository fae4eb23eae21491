#pragma once
// The asynchronous run time: a worker pool for tasks, a separate blocking pool for disk and other
// waiting calls, timers, and an injectable clock so that timed behaviour (back-offs, waits of
// minutes) can be tested in milliseconds. Everything else uses this module instead of Asio directly.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/stop.h"

namespace velto::core::base {

// Time as the rest of the system sees it. Waits go through the clock so that a test clock can
// answer them at once.
class Clock {
public:
    using steady_time = std::chrono::steady_clock::time_point;
    using system_time = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual steady_time steady_now() const = 0;
    virtual system_time system_now() const = 0;
    // Waits for the duration or until the stop token is asked to stop. True when the full time passed.
    virtual bool sleep_for(std::chrono::milliseconds d, StopToken stop = {}) = 0;
};

class SystemClock final : public Clock {
public:
    steady_time steady_now() const override { return std::chrono::steady_clock::now(); }
    system_time system_now() const override { return std::chrono::system_clock::now(); }
    bool sleep_for(std::chrono::milliseconds d, StopToken stop = {}) override;
};

Clock& system_clock();

// A test clock. Time moves only when told to; a sleep either moves the clock by its duration at
// once (auto-advance, the default) or blocks until advance() passes its deadline.
// Whether a sleep on the test clock moves it at once.
enum class AutoAdvance : bool { No, Yes };

class ManualClock final : public Clock {
public:
    explicit ManualClock(system_time start = system_time(std::chrono::seconds(1'700'000'000)),
                         AutoAdvance auto_advance = AutoAdvance::Yes);
    steady_time steady_now() const override;
    system_time system_now() const override;
    bool sleep_for(std::chrono::milliseconds d, StopToken stop = {}) override;
    void advance(std::chrono::milliseconds d);
    void set_system_now(system_time t);
    // Durations passed to sleep_for, in order.
    std::vector<std::chrono::milliseconds> sleeps() const;

private:
    mutable std::mutex mu_;
    StopCondition cv_;
    std::chrono::milliseconds elapsed_{0};
    system_time system_start_;
    bool auto_advance_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

class Runtime {
public:
    explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8, Clock* clock = nullptr);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Clock& clock() { return *clock_; }

    // Runs fn as a task on the worker pool; the future carries its result or exception.
    template <class F>
    auto spawn(F&& fn) -> std::future<std::invoke_result_t<F>> {
        return post_to(Pool::Workers, std::forward<F>(fn));
    }
    // Runs fn on the blocking pool (files, calls that wait).
    template <class F>
    auto spawn_blocking(F&& fn) -> std::future<std::invoke_result_t<F>> {
        return post_to(Pool::Blocking, std::forward<F>(fn));
    }
    // Runs fn after the delay on the worker pool (real time; tests of long waits use Clock::sleep_for).
    void after(std::chrono::milliseconds delay, std::function<void()> fn);

    // Asked to stop when the runtime begins to shut down: work that runs for the whole run (a loop that
    // waits on the clock or a channel) ends on it instead of holding the shutdown up.
    StopToken ending() const { return ending_.get_token(); }

    // Stops the pools: running work finishes, queued work is dropped.
    void shutdown();
    // The same, waiting at most `limit` for the running work: true when it all ended. On false the
    // work goes on, and the runtime must live on too (a process that ends at once: see app/run.cpp).
    bool shutdown_within(std::chrono::milliseconds limit);

private:
    enum class Pool : bool { Workers, Blocking };
    template <class F>
    auto post_to(Pool pool, F&& fn) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto fut = task->get_future();
        post(pool, [task] { (*task)(); });
        return fut;
    }
    void post(Pool pool, std::function<void()> fn);

    // The pools (Asio's for the workers, an elastic one for blocking work), kept out of this header
    // (it is included nearly everywhere).
    struct Pools;
    Clock* clock_;
    StopSource ending_;
    std::unique_ptr<Pools> pools_;
};

// Wakes one waiting thread when any of the signals it is registered with changes. The wait runs on
// the clock: a stop source per wait is asked to stop by `notify`.
class Waker {
public:
    void notify() {
        std::lock_guard lk(mu_);
        ++version_;
        for (auto* waiting : waiting_) waiting->request_stop();
    }
    std::uint64_t version() const {
        std::lock_guard lk(mu_);
        return version_;
    }
    // Waits on the clock until the deadline, a notify after `seen` was read, or `stop`. True when
    // the deadline passed.
    bool wait_until(Clock& clock, Clock::steady_time deadline, std::uint64_t seen, StopToken stop = {}) {
        StopSource source;
        {
            std::lock_guard lk(mu_);
            if (version_ != seen) return false;
            waiting_.push_back(&source);
        }
        StopCallback forward(stop, [&source] { source.request_stop(); });
        const auto now = clock.steady_now();
        bool passed = true;
        if (now < deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            clock.sleep_for(left, source.get_token());
            passed = clock.steady_now() >= deadline;
        }
        std::lock_guard lk(mu_);
        std::erase(waiting_, &source);
        return passed;
    }

private:
    mutable std::mutex mu_;
    std::uint64_t version_ = 0;
    // Every wait under way (several tasks may wait on one waker).
    std::vector<StopSource*> waiting_;
};

namespace signals_detail {
// The wakers registered with one signal; expired ones are dropped as they are met.
class Wakers {
public:
    void add(const std::shared_ptr<Waker>& w) { list_.push_back(w); }
    void notify_all() {
        std::erase_if(list_, [](const std::weak_ptr<Waker>& w) {
            auto s = w.lock();
            if (s) s->notify();
            return !s;
        });
    }

private:
    std::vector<std::weak_ptr<Waker>> list_;
};
}  // namespace signals_detail

// A multi-producer channel with close. recv blocks until a value or close.
template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
    // False when closed, or when full for a bounded channel.
    bool send(T value) {
        std::lock_guard lk(mu_);
        if (closed_ || (capacity_ && q_.size() >= capacity_)) return false;
        q_.push_back(std::move(value));
        cv_.notify_all();
        wakers_.notify_all();
        return true;
    }
    // For a bounded channel, waits while it is full. False when it is closed (also while waiting)
    // or the stop token is asked to stop; the value is then dropped.
    bool send_waiting(T value, StopToken stop = {}) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, stop, [&] { return closed_ || !capacity_ || q_.size() < capacity_; });
        if (closed_ || stop.stop_requested()) return false;
        q_.push_back(std::move(value));
        cv_.notify_all();
        wakers_.notify_all();
        return true;
    }
    std::optional<T> recv(StopToken stop = {}) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, stop, [&] { return !q_.empty() || closed_; });
        return pop_locked();
    }
    std::optional<T> recv_for(std::chrono::milliseconds d) {
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, d, [&] { return !q_.empty() || closed_; });
        return pop_locked();
    }
    std::optional<T> try_recv() {
        std::lock_guard lk(mu_);
        return pop_locked();
    }
    void close() {
        std::lock_guard lk(mu_);
        closed_ = true;
        cv_.notify_all();
        wakers_.notify_all();
    }
    bool closed() const {
        std::lock_guard lk(mu_);
        return closed_;
    }
    // Woken by every send and by the close, so that one wait can cover the channel beside signals.
    void add_waker(const std::shared_ptr<Waker>& w) {
        std::lock_guard lk(mu_);
        wakers_.add(w);
    }

private:
    std::optional<T> pop_locked() {
        if (q_.empty()) return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        // A sender may wait for the room.
        if (capacity_) cv_.notify_all();
        return v;
    }
    mutable std::mutex mu_;
    StopCondition cv_;
    std::deque<T> q_;
    std::size_t capacity_;
    bool closed_ = false;
    signals_detail::Wakers wakers_;
};

}  // namespace velto::core::base
