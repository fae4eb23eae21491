#pragma once
// Two ways for one side to tell many others what happens, used where event handlers (which must not
// wait) hand news to tasks that do:
//   Broadcast<T>  every subscriber sees every value sent after it subscribed, in order. The last
//                 `capacity` values are kept; a subscriber that falls further behind is told how many
//                 it lost and goes on with the oldest kept one. A slow subscriber never holds the
//                 sender or the others up. A value sent while nobody subscribes is dropped. A
//                 subscriber that must see everything (a listing) subscribes with `Keep::All`:
//                 nothing it has not read is let go, however far behind it falls, so it must read
//                 as values come and let go of its subscription when done.
//   Watch<T>      one current value with a version; receivers see the latest value, several
//                 changes between two looks count as one.
// Both can be closed (the sender is gone). A `Waker` lets one wait cover several of them and a
// deadline on a `Clock`, so that a test clock answers long waits at once. All waits block the
// calling thread: call them from the run time's blocking pool.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/stop.h"

namespace velto::core::base {

namespace signals_detail {
// What both kinds keep beside their values: the lock, the readers' wait, the end and the wakers.
struct Channel {
    std::mutex mu;
    StopCondition cv;
    bool closed = false;
    Wakers wakers;

    // Under the lock: every waiting reader and every waker looks again.
    void notify_locked() {
        cv.notify_all();
        wakers.notify_all();
    }
    void add_waker(const std::shared_ptr<Waker>& w) {
        std::lock_guard lk(mu);
        wakers.add(w);
    }
    void close() {
        std::lock_guard lk(mu);
        closed = true;
        notify_locked();
    }
};
}  // namespace signals_detail

template <class T>
class Broadcast {
    struct State : signals_detail::Channel {
        std::deque<T> kept;
        std::uint64_t first = 0;  // the number of the oldest kept value
        std::size_t capacity;
        std::size_t subscribers = 0;
        std::multiset<std::uint64_t> held;  // where each Keep::All subscriber reads next

        // Lets go of the oldest values beyond the capacity that no Keep::All subscriber still needs.
        void trim_locked() {
            while (kept.size() > capacity && (held.empty() || *held.begin() > first)) {
                kept.pop_front();
                ++first;
            }
        }
    };

public:
    enum class Keep : std::uint8_t { Last, All };
    struct Lost {
        std::uint64_t count = 0;
    };
    struct Closed {};
    // One look at a subscription: a value, a report of values lost, or the end.
    using Item = std::variant<T, Lost, Closed>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)), next_(o.next_), all_(o.all_) {}
        Subscription& operator=(Subscription&& o) noexcept {
            release();
            state_ = std::move(o.state_);
            next_ = o.next_;
            all_ = o.all_;
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { release(); }

        // The next item without waiting; none when nothing new came and the broadcast is open.
        std::optional<Item> try_next() {
            std::lock_guard lk(state_->mu);
            return next_locked();
        }
        // The next item, waiting for it; none only when `stop` was asked to stop.
        std::optional<Item> next(StopToken stop = {}) {
            std::unique_lock lk(state_->mu);
            state_->cv.wait(lk, stop, [&] { return has_news_locked(); });
            return next_locked();
        }
        void add_waker(const std::shared_ptr<Waker>& w) { state_->add_waker(w); }

    private:
        friend class Broadcast;
        Subscription(std::shared_ptr<State> s, std::uint64_t next, bool all)
            : state_(std::move(s)), next_(next), all_(all) {}
        void release() {
            if (!state_) return;
            std::lock_guard lk(state_->mu);
            --state_->subscribers;
            if (all_) state_->held.erase(state_->held.find(next_));
        }
        void advance_locked() {
            if (all_) {
                state_->held.erase(state_->held.find(next_));
                state_->held.insert(next_ + 1);
            }
            ++next_;
        }
        bool has_news_locked() const { return next_ < state_->first + state_->kept.size() || state_->closed; }
        std::optional<Item> next_locked() {
            auto& s = *state_;
            if (next_ < s.first) {
                Lost lost{s.first - next_};
                next_ = s.first;
                return Item{lost};
            }
            if (next_ < s.first + s.kept.size()) {
                Item item{std::in_place_index<0>, s.kept[next_ - s.first]};
                advance_locked();
                s.trim_locked();
                return item;
            }
            if (s.closed) return Item{Closed{}};
            return std::nullopt;
        }
        std::shared_ptr<State> state_;
        std::uint64_t next_ = 0;
        bool all_ = false;
    };

    explicit Broadcast(std::size_t capacity = 1024) : state_(std::make_shared<State>()) {
        state_->capacity = std::max<std::size_t>(capacity, 1);
    }

    // Sees the values sent from now on.
    Subscription subscribe(Keep keep = Keep::Last) {
        std::lock_guard lk(state_->mu);
        ++state_->subscribers;
        const auto next = state_->first + state_->kept.size();
        if (keep == Keep::All) state_->held.insert(next);
        return Subscription(state_, next, keep == Keep::All);
    }
    // False when the value reached nobody (no subscriber, or closed).
    bool send(T value) {
        std::lock_guard lk(state_->mu);
        auto& s = *state_;
        if (s.closed || s.subscribers == 0) return false;
        s.kept.push_back(std::move(value));
        s.trim_locked();
        s.notify_locked();
        return true;
    }
    // Subscribers see the end once they have read what was sent before.
    void close() { state_->close(); }

private:
    std::shared_ptr<State> state_;
};

template <class T>
class Watch {
    struct State : signals_detail::Channel {
        T value;
        std::uint64_t version = 0;
    };

public:
    class Receiver {
    public:
        Receiver() = default;
        // The current value; it counts as seen.
        T value() {
            std::lock_guard lk(state_->mu);
            seen_ = state_->version;
            return state_->value;
        }
        bool changed() const {
            std::lock_guard lk(state_->mu);
            return state_->version != seen_;
        }
        bool closed() const {
            std::lock_guard lk(state_->mu);
            return state_->closed;
        }
        // Waits until a value this receiver has not seen, or the end; false when the watch closed
        // without news, or on `stop`.
        bool wait_changed(StopToken stop = {}) {
            std::unique_lock lk(state_->mu);
            state_->cv.wait(lk, stop, [&] { return state_->version != seen_ || state_->closed; });
            return state_->version != seen_;
        }
        // The same with a deadline on the clock: false also when the deadline passed first.
        bool wait_changed_until(Clock& clock, Clock::steady_time deadline, StopToken stop = {}) {
            auto waker = std::make_shared<Waker>();
            add_waker(waker);
            for (;;) {
                const auto seen = waker->version();
                if (changed()) return true;
                if (closed() || stop.stop_requested()) return false;
                if (waker->wait_until(clock, deadline, seen, stop)) return changed();
            }
        }
        void add_waker(const std::shared_ptr<Waker>& w) { state_->add_waker(w); }

    private:
        friend class Watch;
        Receiver(std::shared_ptr<State> s, std::uint64_t seen) : state_(std::move(s)), seen_(seen) {}
        std::shared_ptr<State> state_;
        std::uint64_t seen_ = 0;
    };

    explicit Watch(T initial = T{}) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }

    // A receiver positioned at the current value.
    Receiver receiver() const {
        std::lock_guard lk(state_->mu);
        return Receiver(state_, state_->version);
    }
    T value() const {
        std::lock_guard lk(state_->mu);
        return state_->value;
    }
    void set(T value) {
        std::lock_guard lk(state_->mu);
        state_->value = std::move(value);
        ++state_->version;
        state_->notify_locked();
    }
    // The sender is gone: waiting receivers return.
    void close() { state_->close(); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace velto::core::base
