#pragma once
// What a first copy heard: the hand-overs it took and the ones it refused, for the single-instance
// tests of every form. Callbacks run on the listener thread; the test thread waits on the record.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace velto::platform::test {

struct HeardHandOvers {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<SecondStart> starts;
    std::vector<std::string> refused;

    // Waits (up to 20 s) until at least this many of each were heard.
    bool wait_for(std::size_t starts_n, std::size_t refused_n) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(20),
                           [&] { return starts.size() >= starts_n && refused.size() >= refused_n; });
    }
    SingleInstance::Callbacks callbacks() {
        return {[this](SecondStart s) {
                    std::lock_guard lk(mu);
                    starts.push_back(std::move(s));
                    cv.notify_all();
                },
                [this](std::string why) {
                    std::lock_guard lk(mu);
                    refused.push_back(std::move(why));
                    cv.notify_all();
                }};
    }
};

}  // namespace velto::platform::test
