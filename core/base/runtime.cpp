#include "core/base/runtime.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/elastic_pool.h"
#include "platform/process.h"

namespace velto::core::base {

bool SystemClock::sleep_for(std::chrono::milliseconds d, StopToken stop) {
    std::mutex mu;
    StopCondition cv;
    std::unique_lock lk(mu);
    return !cv.wait_for(lk, stop, d, [] { return false; }) && !stop.stop_requested();
}

Clock& system_clock() {
    // Never destroyed: detached threads (a cue tone's hold, say) may still ask it while the process ends.
    static auto* clock = new SystemClock();
    return *clock;
}

ManualClock::ManualClock(system_time start, AutoAdvance auto_advance)
    : system_start_(start), auto_advance_(auto_advance == AutoAdvance::Yes) {}

Clock::steady_time ManualClock::steady_now() const {
    std::lock_guard lk(mu_);
    return steady_time(std::chrono::hours(1000) + elapsed_);
}

Clock::system_time ManualClock::system_now() const {
    std::lock_guard lk(mu_);
    return system_start_ + elapsed_;
}

bool ManualClock::sleep_for(std::chrono::milliseconds d, StopToken stop) {
    std::unique_lock lk(mu_);
    sleeps_.push_back(d);
    if (stop.stop_requested()) return false;
    if (auto_advance_) {
        elapsed_ += d;
        cv_.notify_all();
        return true;
    }
    const auto deadline = elapsed_ + d;
    cv_.wait(lk, stop, [&] { return elapsed_ >= deadline; });
    return elapsed_ >= deadline;
}

void ManualClock::advance(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    elapsed_ += d;
    cv_.notify_all();
}

void ManualClock::set_system_now(system_time t) {
    std::lock_guard lk(mu_);
    system_start_ = t - elapsed_;
}

std::vector<std::chrono::milliseconds> ManualClock::sleeps() const {
    std::lock_guard lk(mu_);
    return sleeps_;
}

struct Runtime::Pools {
    Pools(std::size_t workers_size, std::size_t blocking_size)
        : workers(workers_size), blocking("velto-blocking", blocking_size) {
        // Each worker takes one of these: each waits (a second at most) until all have begun, so
        // that no worker takes two; a stop calls the wait off (a run that ends at once, as a second
        // start handed to the running velto does, never waits out the second). One that still does
        // not get its name here gets it with its first work.
        meeting->left = workers_size;
        for (std::size_t i = 0; i < workers_size; ++i)
            boost::asio::post(workers, [this, meeting = meeting] {
                name_worker();
                meeting->arrive_and_wait_at_most(std::chrono::seconds(1));
            });
    }
    struct Meeting {
        explicit Meeting(std::size_t expected) : left(expected) {}
        void arrive_and_wait_at_most(std::chrono::milliseconds limit) {
            std::unique_lock lk(mu);
            if (left > 0 && --left == 0) cv.notify_all();
            cv.wait_for(lk, limit, [this] { return left == 0; });
        }
        void call_off() {
            std::lock_guard lk(mu);
            left = 0;
            cv.notify_all();
        }
        std::mutex mu;
        std::condition_variable cv;
        std::size_t left;
    };
    // A worker names itself the first time it runs something (Asio makes the threads, not us).
    void name_worker() {
        thread_local bool named = false;
        if (named) return;
        named = true;
        platform::set_thread_name("velto-worker-" + std::to_string(++workers_named));
    }
    std::atomic<int> workers_named{0};
    std::shared_ptr<Meeting> meeting = std::make_shared<Meeting>(0);
    boost::asio::thread_pool workers;
    // Made on demand: most blocking work is short, and the pool's limit is there for the moments
    // when much of it comes at once, so idle threads end.
    ElasticPool blocking;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking, Clock* clock)
    : clock_(clock ? clock : &system_clock()), pools_(std::make_unique<Pools>(workers, blocking)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::post(Pool pool, std::function<void()> fn) {
    if (pool == Pool::Workers)
        boost::asio::post(pools_->workers, [pools = pools_.get(), fn = std::move(fn)] {
            pools->name_worker();
            fn();
        });
    else
        pools_->blocking.post(std::move(fn));
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<boost::asio::steady_timer>(pools_->workers, delay);
    timer->async_wait([timer, pools = pools_.get(), fn = std::move(fn)](const boost::system::error_code& ec) {
        pools->name_worker();
        if (!ec) fn();
    });
}

bool Runtime::shutdown_within(std::chrono::milliseconds limit) {
    ending_.request_stop();
    pools_->meeting->call_off();
    pools_->workers.stop();
    pools_->blocking.stop();
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    std::thread waiter([this, ended] {
        pools_->workers.join();
        pools_->blocking.join();
        ended->set_value();
    });
    if (done.wait_for(limit) == std::future_status::ready) {
        waiter.join();
        return true;
    }
    waiter.detach();
    return false;
}

void Runtime::shutdown() {
    // Pending timers would otherwise keep the pools alive; queued work that has not started is dropped.
    ending_.request_stop();
    pools_->meeting->call_off();
    pools_->workers.stop();
    pools_->blocking.stop();
    pools_->workers.join();
    pools_->blocking.join();
}

}  // namespace velto::core::base
