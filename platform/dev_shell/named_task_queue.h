#pragma once
// The dev shell's servers hand each connection to one of these threads, which carry a name of their
// own (the library's pool leaves them with the program's). Work still queued at the shutdown runs
// before the threads end, as with the library's pool.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velto::platform::dev_shell {

class NamedTaskQueue final : public httplib::TaskQueue {
public:
    NamedTaskQueue(std::string name, std::size_t threads);
    ~NamedTaskQueue() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void run();

    const std::string name_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool ending_ = false;
};

// What a server of the dev shell sets as its `new_task_queue`.
std::function<httplib::TaskQueue*()> named_task_queue(std::string name);

}  // namespace velto::platform::dev_shell
