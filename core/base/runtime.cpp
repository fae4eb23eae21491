#include "core/base/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace velto::core::base {

bool SystemClock::sleep_for(std::chrono::milliseconds d, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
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

bool ManualClock::sleep_for(std::chrono::milliseconds d, std::stop_token stop) {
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
    Pools(std::size_t workers_size, std::size_t blocking_size) : workers(workers_size), blocking(blocking_size) {}
    boost::asio::thread_pool workers;
    boost::asio::thread_pool blocking;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking, Clock* clock)
    : clock_(clock ? clock : &system_clock()), pools_(std::make_unique<Pools>(workers, blocking)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::post(Pool pool, std::function<void()> fn) {
    boost::asio::post(pool == Pool::Workers ? pools_->workers : pools_->blocking, std::move(fn));
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<boost::asio::steady_timer>(pools_->workers, delay);
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
        if (!ec) fn();
    });
}

bool Runtime::shutdown_within(std::chrono::milliseconds limit) {
    ending_.request_stop();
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
    pools_->workers.stop();
    pools_->blocking.stop();
    pools_->workers.join();
    pools_->blocking.join();
}

}  // namespace velto::core::base
