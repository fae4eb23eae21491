#pragma once
// Which audio device a capture opens, and the questions the rest of the system asks about
// microphones. The person may pick a microphone by name; without a pick, or when the picked one is
// gone, the default input device is used and, when there is none, the default communications
// microphone. System sound always comes from the default output device. A small cache keeps a
// found pick (no age limit) and remembers a missing one for 30 s, so opens do not list the devices
// every time. Names are compared byte for byte.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/runtime.h"
#include "platform/audio_host.h"

namespace velto::speech::capture {

enum class CaptureSource : std::uint8_t { Microphone = 0, SystemAudio = 1 };

// "Microphone" or "SystemAudio", as printed in thread names and log lines.
std::string_view source_name(CaptureSource source);

inline constexpr auto kMissedPickKept = std::chrono::seconds(30);

struct InputDevice {
    std::string name;
    platform::DevicePtr device;
};

class MicrophoneChoice {
public:
    MicrophoneChoice(std::shared_ptr<platform::AudioHost> host, core::base::Clock& clock);

    platform::AudioHost& host() const { return *host_; }
    std::shared_ptr<platform::AudioHost> shared_host() const { return host_; }
    core::base::Clock& clock() const { return clock_; }

    // Stores the pick (empty or white-space-only names mean no pick) and empties the cache.
    void set_picked_microphone(std::optional<std::string> name);
    std::optional<std::string> picked_microphone() const;
    // Looks the pick up afresh and stores the result in the cache (empties it when there is no pick).
    void refresh_picked_device();
    // Empties the cache; true when the removed entry held a found device.
    bool forget_picked_device();

    // Active capture devices offering an input format whose names can be read, in the host's order.
    std::vector<InputDevice> input_devices() const;
    platform::DevicePtr find_input_device(std::string_view name) const;
    // The names of input_devices(), repeats removed (the first is kept).
    std::vector<std::string> input_device_names() const;
    // The device a capture of this source opens, or none.
    platform::DevicePtr device_for(CaptureSource source);
    // The default communications microphone's name, read on a thread of its own.
    std::optional<std::string> communications_microphone_name() const;

private:
    struct CacheEntry {
        std::string name;
        core::base::Clock::steady_time at;
        platform::DevicePtr device;
    };

    std::shared_ptr<platform::AudioHost> host_;
    core::base::Clock& clock_;
    mutable std::mutex pick_mu_;
    std::optional<std::string> pick_;
    mutable std::mutex cache_mu_;
    std::optional<CacheEntry> cache_;
};

// The process's choice, on the process's audio host and clock.
std::shared_ptr<MicrophoneChoice> process_microphones();

// Whether an audio host failure text says the device is held by another application.
bool is_device_in_use(std::string_view text);

}  // namespace velto::speech::capture
