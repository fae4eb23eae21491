#pragma once
// velto's stop requests: a `StopSource` asks once, its `StopToken`s see it, a `StopCallback` runs
// when it is asked, a `StopThread` is asked and joined as it goes, and a `StopCondition` is a
// condition variable whose waits also end when a token is asked to stop.
//
// velto does not use the standard library's forms (std::stop_callback, std::jthread, a
// std::condition_variable_any wait with a stop token): mingw-w64's libstdc++ 12 makes a
// std::stop_callback that is removed while another thread runs its callback wait for that callback
// on a std::binary_semaphore, whose wait there (no futex) reads a counter, then sleeps on a
// condition variable that the release signals without the waiter's lock: a release between the
// two is lost and the waiter sleeps for ever. Every condition_variable_any wait with a stop token
// and every jthread whose thread waits so removes one such callback, often while the requester is
// still inside it (the callback's notify is what woke the waiter); under wine each of those paths
// hung within a few thousand rounds. Here the same hand-over is a mutex and a condition variable.
//
// Locks: each stop state has one mutex, held to add or remove a callback and to hand the requester
// from one callback to the next, never while a callback runs. A callback removed on another thread
// while it runs waits for it to end (as the standard's does); on the requesting thread itself (a
// callback that removes itself) it does not wait. A `StopCondition` has a mutex of its own, held
// only between the waiter's last look and its sleep, and by a notify.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velto::core::base {

namespace stop_detail {

struct Callback {
    virtual void run() noexcept = 0;

protected:
    ~Callback() = default;
};

struct State {
    std::mutex mu;
    // Told whenever the running callback ended.
    std::condition_variable ran;
    std::atomic<bool> requested{false};
    // The sources that share this state.
    std::atomic<int> sources{0};
    std::vector<Callback*> callbacks;
    Callback* running = nullptr;
    std::thread::id requester;

    // Sets the request and runs the callbacks in order, each outside the lock; false when it was set
    // already.
    bool request();
    // False when the request is set already (the caller runs the callback itself).
    bool add(Callback* callback);
    // Takes the callback out; when another thread runs it now, waits until it ended.
    void remove(Callback* callback);
};

}  // namespace stop_detail

class StopSource;

// Whether a stop was asked of its source. A default token is never asked.
class StopToken {
public:
    StopToken() = default;
    bool stop_requested() const noexcept { return state_ && state_->requested.load(std::memory_order_acquire); }
    // A stop was asked, or a source that can still ask one exists.
    bool stop_possible() const noexcept {
        return state_ && (state_->requested.load(std::memory_order_acquire) ||
                          state_->sources.load(std::memory_order_acquire) > 0);
    }
    friend bool operator==(const StopToken&, const StopToken&) = default;

private:
    friend class StopSource;
    template <class F>
    friend class StopCallback;
    explicit StopToken(std::shared_ptr<stop_detail::State> state) : state_(std::move(state)) {}
    std::shared_ptr<stop_detail::State> state_;
};

// A source that asks nothing (`StopSource(kNoStopState)`).
struct NoStopState {
    explicit NoStopState() = default;
};
inline constexpr NoStopState kNoStopState{};

// Asks its tokens to stop, once; copies share the request.
class StopSource {
public:
    StopSource() : state_(std::make_shared<stop_detail::State>()) { state_->sources.store(1); }
    explicit StopSource(NoStopState) noexcept {}
    StopSource(const StopSource& other) : state_(other.state_) {
        if (state_) state_->sources.fetch_add(1);
    }
    StopSource(StopSource&& other) noexcept : state_(std::move(other.state_)) {}
    StopSource& operator=(const StopSource& other) {
        if (this != &other) *this = StopSource(other);
        return *this;
    }
    StopSource& operator=(StopSource&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~StopSource() { release(); }

    // Runs the callbacks on this thread; false when a stop was asked already.
    bool request_stop() { return state_ && state_->request(); }
    bool stop_requested() const noexcept { return state_ && state_->requested.load(std::memory_order_acquire); }
    StopToken get_token() const { return StopToken(state_); }

private:
    void release() noexcept {
        if (state_) state_->sources.fetch_sub(1);
        state_.reset();
    }
    std::shared_ptr<stop_detail::State> state_;
};

// Runs `f` when the token's stop is asked (at once, on this thread, when it was asked already).
// Its end waits for a run under way on another thread.
template <class F>
class StopCallback final : stop_detail::Callback {
public:
    template <class G>
    StopCallback(const StopToken& token, G&& f) : f_(std::forward<G>(f)), state_(token.state_) {
        if (state_ && !state_->add(this)) {
            state_.reset();
            f_();
        }
    }
    ~StopCallback() {
        if (state_) state_->remove(this);
    }
    StopCallback(const StopCallback&) = delete;
    StopCallback& operator=(const StopCallback&) = delete;

private:
    void run() noexcept override { f_(); }
    F f_;
    std::shared_ptr<stop_detail::State> state_;
};
template <class F>
StopCallback(const StopToken&, F) -> StopCallback<F>;

// A thread that is asked to stop and joined when it goes (or is given another), as std::jthread.
class StopThread {
public:
    StopThread() = default;
    // `f` takes a StopToken first when it can.
    template <class F>
    explicit StopThread(F&& f)
        : thread_([fn = std::forward<F>(f), token = source_.get_token()]() mutable {
              if constexpr (std::is_invocable_v<F&, StopToken>)
                  fn(std::move(token));
              else
                  fn();
          }) {}
    StopThread(StopThread&& other) noexcept = default;
    StopThread& operator=(StopThread&& other) noexcept {
        if (this != &other) {
            stop_and_join();
            source_ = std::move(other.source_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~StopThread() { stop_and_join(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    bool request_stop() { return source_.request_stop(); }
    StopToken get_stop_token() const { return source_.get_token(); }

private:
    void stop_and_join() {
        if (!thread_.joinable()) return;
        source_.request_stop();
        thread_.join();
    }
    StopSource source_;
    std::thread thread_;
};

// A condition variable for any lock (as std::condition_variable_any) whose waits can also end at
// a token's stop. Its own mutex is held from the waiter's last look to its sleep and by every
// notify, so neither a notify nor a stop between the two is lost.
class StopCondition {
public:
    void notify_one() {
        std::lock_guard lk(*mu_);
        cv_.notify_one();
    }
    void notify_all() {
        std::lock_guard lk(*mu_);
        cv_.notify_all();
    }

    template <class Lock>
    void wait(Lock& lock) {
        const auto mu = mu_;
        std::unique_lock inner(*mu);
        Unlocked<Lock> unlocked(lock);
        // The own mutex goes before the caller's lock is taken again.
        std::unique_lock own(std::move(inner));
        cv_.wait(own);
    }
    template <class Lock, class Pred>
    void wait(Lock& lock, Pred pred) {
        while (!pred()) wait(lock);
    }
    template <class Lock, class Clock, class Duration>
    std::cv_status wait_until(Lock& lock, const std::chrono::time_point<Clock, Duration>& at) {
        const auto mu = mu_;
        std::unique_lock inner(*mu);
        Unlocked<Lock> unlocked(lock);
        std::unique_lock own(std::move(inner));
        return cv_.wait_until(own, at);
    }
    template <class Lock, class Clock, class Duration, class Pred>
    bool wait_until(Lock& lock, const std::chrono::time_point<Clock, Duration>& at, Pred pred) {
        while (!pred())
            if (wait_until(lock, at) == std::cv_status::timeout) return pred();
        return true;
    }
    template <class Lock, class Rep, class Period>
    std::cv_status wait_for(Lock& lock, const std::chrono::duration<Rep, Period>& d) {
        return wait_until(lock, std::chrono::steady_clock::now() + d);
    }
    template <class Lock, class Rep, class Period, class Pred>
    bool wait_for(Lock& lock, const std::chrono::duration<Rep, Period>& d, Pred pred) {
        return wait_until(lock, std::chrono::steady_clock::now() + d, std::move(pred));
    }

    // Until `pred` holds (true) or the stop is asked (then `pred`'s answer).
    template <class Lock, class Pred>
    bool wait(Lock& lock, const StopToken& stop, Pred pred) {
        return wait_until(lock, stop, std::chrono::steady_clock::time_point::max(), std::move(pred));
    }
    // Until `pred` holds (true), or the time or the stop came (then `pred`'s answer).
    template <class Lock, class Clock, class Duration, class Pred>
    bool wait_until(Lock& lock, const StopToken& stop, const std::chrono::time_point<Clock, Duration>& at, Pred pred) {
        if (stop.stop_requested()) return pred();
        const StopCallback wake(stop, [this] { notify_all(); });
        const auto mu = mu_;
        while (!pred()) {
            std::unique_lock inner(*mu);
            if (stop.stop_requested()) {
                inner.unlock();
                return pred();
            }
            std::cv_status status;
            {
                Unlocked<Lock> unlocked(lock);
                std::unique_lock own(std::move(inner));
                status = at == std::chrono::time_point<Clock, Duration>::max()
                             ? (cv_.wait(own), std::cv_status::no_timeout)
                             : cv_.wait_until(own, at);
            }
            if (status == std::cv_status::timeout) return pred();
        }
        return true;
    }
    template <class Lock, class Rep, class Period, class Pred>
    bool wait_for(Lock& lock, const StopToken& stop, const std::chrono::duration<Rep, Period>& d, Pred pred) {
        return wait_until(lock, stop, std::chrono::steady_clock::now() + d, std::move(pred));
    }

private:
    // Unlocks the caller's lock for the sleep and takes it again after.
    template <class Lock>
    struct Unlocked {
        explicit Unlocked(Lock& lock) : held(lock) { held.unlock(); }
        ~Unlocked() { held.lock(); }
        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;
        Lock& held;
    };
    // Shared, so that a waiter woken just before the condition goes still holds it.
    std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
    std::condition_variable cv_;
};

}  // namespace velto::core::base
