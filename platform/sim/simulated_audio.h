#pragma once
// The audio host on machines without the Windows audio layer: devices are described by the caller,
// input devices are fed blocks (synthetic, or read from a WAV file) by whoever drives them, and
// output devices record what their streams were given. Open delays, build and start failures,
// mid-stream errors, unplugging and a changed default device can all be injected, so capture and
// playback can be tested without sound hardware. Open delays pass through the host's sleep
// function, so a test clock can stand in for real time; live devices keep real time on the steady
// clock. Like a real device, an unplugged one delivers nothing after its error. A stream's lock
// is held while any of its callbacks runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_host.h"
#include "platform/wav.h"

namespace velto::platform::sim {

struct SimulatedDeviceOptions {
    std::string name;
    bool capture = true;
    StreamFormat format{};
    bool offers_input = true;
    std::optional<std::string> name_error;     // name() fails with this text
    std::optional<std::string> format_error;   // default_format() fails with this text
    std::optional<std::string> build_error;    // building a stream fails with this text
    std::optional<std::string> start_error;    // starting a stream fails with this text
    std::chrono::milliseconds open_delay{0};   // building a stream takes this long (host sleep)
    std::chrono::milliseconds close_delay{0};  // dropping a stream takes this long (host sleep)
    // Input devices: while a stream plays, deliver blocks of `block_frames` on a thread of the stream
    // at the device's rate in real time (paced against the steady clock, not the host's sleep), from
    // `live_source` looped (same format as the device) or silence. Off: blocks come only from push().
    bool live = false;
    std::shared_ptr<const Wav> live_source;
    // Output devices: frames asked for when a stream starts, and the block size used.
    std::size_t render_frames = 0;  // 0: 1.2 s at the device's rate
    std::size_t block_frames = 480;
};

// What one output stream was asked to play, as the device's samples.
struct RenderedStream {
    StreamFormat format;
    std::vector<float> f32;
    std::vector<std::int16_t> i16;
    std::vector<std::size_t> block_sizes;  // samples asked for per block
};

// How the host waits (open delays). The default sleeps the calling thread.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

class SimulatedDevice final : public Device {
public:
    SimulatedDevice(SimulatedDeviceOptions options, Sleeper sleep);
    ~SimulatedDevice() override;

    std::expected<std::string, std::string> name() const override;
    bool is_capture() const override;
    bool offers_input() const override;
    std::expected<StreamFormat, std::string> default_format() const override;

    // Changes an injected behaviour for streams built from now on.
    void set_open_delay(std::chrono::milliseconds delay);
    void set_close_delay(std::chrono::milliseconds delay);
    void set_build_error(std::optional<std::string> text);
    void set_start_error(std::optional<std::string> text);

    // Delivers one block to every playing input stream of this device on the caller's thread.
    // Returns the number of streams that took it (a block of another sample type is not taken,
    // nor one pushed after the device was removed).
    std::size_t push(std::span<const std::int16_t> block);
    std::size_t push(std::span<const std::int32_t> block);
    std::size_t push(std::span<const float> block);
    // Delivers a WAV file's samples in blocks of `block_frames` frames (the last may be shorter).
    // Returns the number of blocks taken by at least one stream.
    std::size_t push_wav(const Wav& wav, std::size_t block_frames);
    // Input devices: the samples (interleaved, in the device's own rate and channels, -1 to 1) are
    // heard once by the live streams, from their next block on, in place of the silence or the
    // looped source; what is queued before a stream plays waits for it. See samples_for_device.
    void say(std::vector<float> samples);
    // Samples queued by say() that no stream has delivered yet.
    std::size_t unsaid() const;
    // Reports a stream failure to every stream of this device, as a driver would (a removed
    // device's streams have had their last error).
    void fail(const std::string& text);

    std::size_t streams_built() const;
    std::size_t streams_playing() const;
    std::size_t streams_alive() const;
    std::vector<RenderedStream> rendered() const;

    struct Core;
    // The samples queued by say(), shared with the device's streams.
    struct Spoken;

private:
    friend class SimulatedAudioHost;
    std::expected<std::unique_ptr<Stream>, std::string> build(StreamConfig config, bool input, InputCallback in,
                                                              OutputCallback out, ErrorCallback error);
    template <class T>
    std::size_t push_typed(std::span<const T> block);
    std::vector<std::shared_ptr<Core>> live() const;
    // The device is gone: each stream gets its last error and then no more blocks.
    void unplug(const std::string& text);

    Sleeper sleep_;
    mutable std::mutex mu_;
    SimulatedDeviceOptions options_;
    std::vector<std::weak_ptr<Core>> streams_;
    std::size_t built_ = 0;
    bool removed_ = false;
    std::vector<std::shared_ptr<RenderedStream>> rendered_;
    std::shared_ptr<Spoken> spoken_;
};

// A WAV file's samples as a device of this format delivers them: each frame mixed to mono, then
// spread over the device's channels, at the device's rate (linear interpolation), as -1 to 1.
std::vector<float> samples_for_device(const Wav& wav, StreamFormat device);

class SimulatedAudioHost final : public AudioHost {
public:
    explicit SimulatedAudioHost(Sleeper sleep = {});

    // Adds a device (plugged in and active) at the end of the host's order.
    std::shared_ptr<SimulatedDevice> add_device(SimulatedDeviceOptions options);
    // Unplugs a device: its streams get the error "the audio device was removed", then deliver
    // nothing more (pushed blocks are not taken, live delivery ends), and it leaves every list and
    // default.
    void remove_device(const std::shared_ptr<SimulatedDevice>& device);
    void set_default_input(std::shared_ptr<SimulatedDevice> device);
    void set_default_output(std::shared_ptr<SimulatedDevice> device);
    void set_communications_microphone(std::optional<std::string> name);
    // Makes listing the devices fail with this text (none: listing works).
    void set_list_error(std::optional<std::string> text);
    std::size_t list_calls() const;

    DevicePtr default_input_device() override;
    DevicePtr default_output_device() override;
    std::expected<std::vector<DevicePtr>, std::string> input_devices() override;
    std::optional<std::string> communications_microphone_name() override;
    std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const DevicePtr& device, StreamConfig config,
                                                                           InputCallback data,
                                                                           ErrorCallback error) override;
    std::expected<std::unique_ptr<Stream>, std::string> build_output_stream(const DevicePtr& device,
                                                                            StreamConfig config, OutputCallback data,
                                                                            ErrorCallback error) override;

private:
    Sleeper sleep_;
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<SimulatedDevice>> devices_;
    std::shared_ptr<SimulatedDevice> default_input_;
    std::shared_ptr<SimulatedDevice> default_output_;
    std::optional<std::string> communications_;
    std::optional<std::string> list_error_;
    std::size_t list_calls_ = 0;
};

// The host a run without audio devices of its own uses as its system host: one live microphone
// ("Simulated microphone", 48 kHz stereo, silence in real time until it is given speech) and one
// recording speaker ("Simulated speakers"), both defaults. The speakers are live too: a stream that
// records what they play (loopback) hears silence in real time until they are given sound with
// say(). Made once per process.
std::shared_ptr<SimulatedAudioHost> desktop_simulated_host();

// Unplugging the desktop host's microphone or speakers (their streams fail, and nothing is the
// default any more), and plugging a fresh one of the same kind back in as the default. False when
// it was unplugged (or plugged in) already.
enum class DesktopDevice { Microphone, Speakers };
bool unplug_desktop_device(DesktopDevice which);
bool replug_desktop_device(DesktopDevice which);

}  // namespace velto::platform::sim
