#pragma once
// The audio host: what capture and cue playback need of the operating system's audio layer.
// Devices have a name, a direction and a default (shared-mode mix) format; input streams deliver
// blocks of interleaved samples in the device's format to a data callback, output streams ask a
// data callback to fill blocks; both report failures to an error callback. Dropping a stream stops
// it: once its destructor returns, no callback of it runs any more. An input stream built on an
// output device records what that device plays (loopback).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto::platform {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...: the names printed in error texts.
std::string_view format_name(SampleFormat format);
std::size_t sample_bytes(SampleFormat format);

struct StreamFormat {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    SampleFormat sample_format = SampleFormat::F32;
    bool operator==(const StreamFormat&) const = default;
};

class Device {
public:
    virtual ~Device() = default;
    // The friendly name, or the host's failure text.
    virtual std::expected<std::string, std::string> name() const = 0;
    // Whether this is a capture (input) device; otherwise it is an output device.
    virtual bool is_capture() const = 0;
    // Whether the device offers at least one input format (output devices do, through loopback).
    virtual bool offers_input() const = 0;
    // The shared-mode mix format, or the host's failure text.
    virtual std::expected<StreamFormat, std::string> default_format() const = 0;
};
using DevicePtr = std::shared_ptr<Device>;

// A stream uses the device's default buffer size; only channels and rate are chosen.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
};

using InputCallback =
    std::variant<std::function<void(std::span<const std::int16_t>)>, std::function<void(std::span<const std::int32_t>)>,
                 std::function<void(std::span<const float>)>>;
using OutputCallback =
    std::variant<std::function<void(std::span<std::int16_t>)>, std::function<void(std::span<float>)>>;
// Receives the text of a stream failure (for example a device that was unplugged).
using ErrorCallback = std::function<void(const std::string&)>;

class Stream {
public:
    virtual ~Stream() = default;
    // Starts delivering (input) or asking for (output) blocks; the host's failure text otherwise.
    virtual std::expected<void, std::string> play() = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual DevicePtr default_input_device() = 0;
    virtual DevicePtr default_output_device() = 0;
    // The active capture devices in the host's order, or the failure text when they cannot be listed.
    virtual std::expected<std::vector<DevicePtr>, std::string> input_devices() = 0;
    // The friendly name of the default communications microphone, or none. May block; callers run it
    // on a thread of their own.
    virtual std::optional<std::string> communications_microphone_name() = 0;
    // Builds a stream; the callback's sample type must be the device's default sample format.
    virtual std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const DevicePtr& device,
                                                                                   StreamConfig config,
                                                                                   InputCallback data,
                                                                                   ErrorCallback error) = 0;
    virtual std::expected<std::unique_ptr<Stream>, std::string> build_output_stream(const DevicePtr& device,
                                                                                    StreamConfig config,
                                                                                    OutputCallback data,
                                                                                    ErrorCallback error) = 0;
};

// The host of this process. On Linux it is the simulated host (see simulated_audio.h) with one
// microphone that delivers silence in real time and one recording output device.
std::shared_ptr<AudioHost> system_audio_host();

// Makes the system host the simulated one above for the rest of the run: the dev shell on Windows
// (`velto.exe --dev-shell`) hears the microphone from WAV files as on Linux. Call it before anything
// asks for the host; false (and nothing changes) when the host was handed out already as the
// operating system's. On Linux it changes nothing and answers true.
bool use_simulated_audio();

}  // namespace velto::platform
