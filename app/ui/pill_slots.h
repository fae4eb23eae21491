#pragma once
// The indicator pill's process-wide records, shared by its state (indicator.cpp) and its window
// (pill.cpp). Each sits behind its own lock and is held only for one read or write, never two at
// once; the generation, the not-placed flag, the covered flag and the recording bar are atomics.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/indicator.h"
#include "app/ui/pill_geometry.h"

namespace velto::app::ui::detail {

using steady_time = core::base::Clock::steady_time;

struct Timing {
    steady_time shown_at{};
    std::optional<std::chrono::milliseconds> lasts;
};

struct Placement {
    bool transient = true;
    std::optional<steady_time> placed_at;
};

struct Drag {
    bool dragging = false;
    platform::WindowPoint origin;
};

struct Buttons {
    std::vector<PillButton> list;
    std::optional<PillButton> largest;
};

template <class T>
class Slot {
public:
    T get() const {
        std::lock_guard lk(mu_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lk(mu_);
        value_ = std::move(value);
    }
    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(mu_);
        return f(value_);
    }

private:
    mutable std::mutex mu_;
    T value_{};
};

struct PillSlots {
    Slot<std::optional<IndicatorState>> standing;
    Slot<Timing> timing;
    Slot<Placement> placement;
    Slot<Drag> drag;
    Slot<Buttons> buttons;
    Slot<std::optional<KeptPlace>> kept;
    Slot<std::optional<steady_time>> moved_run;
    // The code of the last phase told with "dictation-phase": 0 none yet, 1 hidden, 2 listening,
    // 3 transcribing, 4 done, 5 error.
    std::atomic<std::uint8_t> last_dictation_phase{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> not_placed{false};
    std::atomic<bool> covered{false};
    std::atomic<bool> recording_bar{false};
    // Orders a recorder state against the end of the recorder's pill.
    std::mutex recorder_lock;
    // The shell's calls for the timer and the button watch, kept from the window's creation.
    Slot<std::shared_ptr<platform::App>> app;
};

PillSlots& pill_slots();

}  // namespace velto::app::ui::detail
