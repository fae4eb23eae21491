#pragma once
// A pool for blocking work whose threads exist only while there is work for them: a thread is made
// when work arrives and none is free (up to the pool's limit; past it the work waits its turn), and
// a thread that has had nothing to do for the idle time ends. Work that waits for the whole run (a
// loop on the clock) keeps its one thread; nothing else stays. Threads carry the pool's name.
//
// One mutex guards the queue and the counts; work runs outside it. New work goes to the thread that
// began waiting last, so that under a trickle of work one thread serves it and the rest end. `stop`
// drops the work not yet begun; `join_within` waits for the running work to end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velto::core::base {

class ElasticPool {
public:
    ElasticPool(std::string name, std::size_t limit, std::chrono::milliseconds idle = std::chrono::seconds(10));
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // Queues fn; dropped once the pool is stopped.
    void post(std::function<void()> fn);
    // No new work from now on; the work not yet begun is dropped (outside the lock).
    void stop();
    // Waits until every thread has ended, at most `limit`: true when they all did.
    bool join_within(std::chrono::milliseconds limit);
    void join();

    // The threads that exist now, busy or idle.
    std::size_t threads() const;

private:
    void run();

    const std::string name_;
    const std::size_t limit_;
    const std::chrono::milliseconds idle_;
    mutable std::mutex mu_;
    // A thread waiting for work, given its work directly.
    struct Waiting {
        std::condition_variable cv;
        std::function<void()> work;
        bool given = false;
    };
    std::condition_variable ended_cv_;
    std::deque<std::function<void()>> queue_;
    // The last to wait is the first given work, so that the others reach their idle time and end.
    std::vector<Waiting*> waiting_;
    std::size_t threads_ = 0;
    bool stopped_ = false;
};

}  // namespace velto::core::base
