#pragma once
// A simulated audio host on a test clock that moves only when told to, and helpers for tests
// that wait on the capture and cue threads.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/base/runtime.h"
#include "platform/sim/simulated_audio.h"
#include "speech/capture/microphone_choice.h"

namespace velto::speech::test {

struct AudioRig {
    core::base::ManualClock clock{core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No};
    std::shared_ptr<platform::sim::SimulatedAudioHost> host = std::make_shared<platform::sim::SimulatedAudioHost>(
        [this](std::chrono::milliseconds d) { clock.sleep_for(d); });
    std::shared_ptr<capture::MicrophoneChoice> mics = std::make_shared<capture::MicrophoneChoice>(host, clock);

    std::shared_ptr<platform::sim::SimulatedDevice> mic(std::string name, platform::StreamFormat format,
                                                        bool make_default = true) {
        auto d = host->add_device({.name = std::move(name), .capture = true, .format = format});
        if (make_default) host->set_default_input(d);
        return d;
    }
    std::shared_ptr<platform::sim::SimulatedDevice> speaker(std::string name, platform::StreamFormat format) {
        auto d = host->add_device({.name = std::move(name), .capture = false, .format = format});
        host->set_default_output(d);
        return d;
    }
    // Real-time wait for a condition another thread brings about.
    static bool eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits until some thread sleeps on the test clock for `d`.
    bool sleeping_for(std::chrono::milliseconds d, std::size_t times = 1) {
        return eventually([&] {
            std::size_t n = 0;
            for (auto s : clock.sleeps()) n += s == d ? 1 : 0;
            return n >= times;
        });
    }
};

}  // namespace velto::speech::test
