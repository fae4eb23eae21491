/*
 * Threads started by the constructor take jobs from one shared deque under the mutex and run them
 * outside it, until shutdown raises the ending flag and the deque is drained.
 */
#include "platform/dev_shell/named_task_queue.h"

#include <algorithm>
#include <utility>

#include "platform/process.h"

namespace velto::platform::dev_shell {

NamedTaskQueue::NamedTaskQueue(std::string name, std::size_t threads) : name_(std::move(name)) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

NamedTaskQueue::~NamedTaskQueue() { shutdown(); }

void NamedTaskQueue::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lk(mu_);
        jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void NamedTaskQueue::shutdown() {
    {
        std::lock_guard lk(mu_);
        ending_ = true;
    }
    cv_.notify_all();
    // The destructor calls this again after an explicit shutdown; threads already joined are no
    // longer joinable and are passed over.
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void NamedTaskQueue::run() {
    set_thread_name(name_);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [this] { return ending_ || !jobs_.empty(); });
            // Woken with nothing queued means ending_ is set, so queued jobs go first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

std::function<httplib::TaskQueue*()> named_task_queue(std::string name) {
    // As many as the library's own pool has: a page keeps a few connections open at once.
    const std::size_t cores = std::thread::hardware_concurrency();
    // 16 cores give 15 threads; 4 cores, or an unknown count of 0, give 8.
    const std::size_t threads = std::max<std::size_t>(8, cores ? cores - 1 : 0);
    return [name = std::move(name), threads] { return new NamedTaskQueue(name, threads); };
}

}  // namespace velto::platform::dev_shell
