#include "core/base/elastic_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace velto::core::base {

ElasticPool::ElasticPool(std::string name, std::size_t limit, std::chrono::milliseconds idle)
    : name_(std::move(name)), limit_(limit ? limit : 1), idle_(idle) {}

ElasticPool::~ElasticPool() {
    stop();
    join();
}

void ElasticPool::post(std::function<void()> fn) {
    std::unique_lock lk(mu_);
    if (stopped_) return;
    if (!waiting_.empty()) {
        Waiting* last = waiting_.back();
        waiting_.pop_back();
        last->work = std::move(fn);
        last->given = true;
        last->cv.notify_one();
        return;
    }
    queue_.push_back(std::move(fn));
    if (threads_ >= limit_) return;
    // Counted before it starts, so that the limit holds while threads are still starting.
    ++threads_;
    lk.unlock();
    try {
        std::thread([this] { run(); }).detach();
    } catch (...) {
        // No thread could be made: the work waits for one that exists, or is dropped at the stop.
        std::lock_guard again(mu_);
        --threads_;
        ended_cv_.notify_all();
    }
}

void ElasticPool::run() {
    platform::set_thread_name(name_);
    std::unique_lock lk(mu_);
    for (;;) {
        std::function<void()> work;
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
        } else if (stopped_) {
            break;
        } else {
            Waiting me;
            waiting_.push_back(&me);
            me.cv.wait_for(lk, idle_, [&] { return me.given || stopped_; });
            if (!me.given) {
                // Idle for the whole time, or stopped: this thread ends.
                std::erase(waiting_, &me);
                break;
            }
            work = std::move(me.work);
            if (stopped_) {
                // Given just before the stop and not begun: dropped like the queue's, outside the
                // lock (its captures may post again, which is refused).
                lk.unlock();
                work = nullptr;
                lk.lock();
                break;
            }
        }
        lk.unlock();
        work();
        work = nullptr;  // the work's captures go before the thread takes more
        lk.lock();
    }
    --threads_;
    ended_cv_.notify_all();
}

void ElasticPool::stop() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lk(mu_);
    stopped_ = true;
    dropped.swap(queue_);
    for (Waiting* w : waiting_) w->cv.notify_one();
    // `dropped` goes after the lock: a dropped piece's captures may post again, which is refused.
}

bool ElasticPool::join_within(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return ended_cv_.wait_for(lk, limit, [this] { return threads_ == 0; });
}

void ElasticPool::join() {
    std::unique_lock lk(mu_);
    ended_cv_.wait(lk, [this] { return threads_ == 0; });
}

std::size_t ElasticPool::threads() const {
    std::lock_guard lk(mu_);
    return threads_;
}

}  // namespace velto::core::base
