/*
 * Plays the part of audio hardware: streams are built on simulated devices, fed blocks by hand or
 * by a real-time thread, and asked for output that is kept for inspection. The host finds the
 * device and calls its build(), which checks the request and makes a Core shared by the stream,
 * its feeder thread and, weakly, the device. Input reaches the callbacks through push(), or
 * through feed() once a live stream plays; output is rendered inside play(). Callbacks run with
 * their Core's mutex held, while the device's own mutex is released before any Core is locked, so
 * a callback may query the device. Removing a device ends its streams with one error each.
 */
#include "platform/sim/simulated_audio.h"
#include "platform/process.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

namespace velto::platform::sim {

// Samples queued by say() and not yet heard. The device and its streams share one queue, so a
// sample taken by one live stream is gone for the others.
struct SimulatedDevice::Spoken {
    std::mutex mu;
    std::deque<float> samples;
};

// The state of one stream. The stream and its feeder hold it strongly and the device weakly, so it
// can outlive the stream for a moment while a device call still works on it; `alive` tells such a
// caller that the stream has gone.
struct SimulatedDevice::Core {
    std::mutex mu;  // held while a callback of this stream runs
    // Wakes the live feeder when its device is removed or its stream goes.
    std::condition_variable wake;
    // The live feeder's stream is going (guarded by `mu`, as `removed`).
    bool feeder_stopping = false;
    bool input = true;
    // Set by a successful play() and cleared only when the stream is destroyed; an unplugged
    // stream therefore still counts as playing until its owner drops it.
    bool playing = false;
    bool alive = true;
    // The device was unplugged: after its error the stream delivers nothing more.
    bool removed = false;
    // build() fills either `in` or `out` to suit the direction, and has checked that the
    // callback's sample type is the device's.
    InputCallback in;
    OutputCallback out;
    ErrorCallback error;
    // Copied from the device's options when the stream is built, like the delays and sizes below:
    // a later setter on the device changes only streams built after it.
    std::optional<std::string> start_error;
    std::size_t render_frames = 0;
    // Counted in frames, not samples: 480 frames of stereo make a block of 960 samples.
    std::size_t block_frames = 480;
    // Set for output streams only. The device holds it too, so what was played can be read after
    // the stream is gone.
    std::shared_ptr<RenderedStream> rendered;
    std::chrono::milliseconds close_delay{0};
    Sleeper sleep;
    bool live = false;
    std::shared_ptr<const Wav> live_source;
    std::shared_ptr<SimulatedDevice::Spoken> spoken;
    StreamFormat format;
};

namespace {

class SimulatedStream final : public Stream {
public:
    explicit SimulatedStream(std::shared_ptr<SimulatedDevice::Core> core) : core_(std::move(core)) {}
    // Stops the feeder before the stream is marked dead. A callback must not destroy its own
    // stream: it runs under `mu`, which is taken here, and on a live stream this would also be the
    // feeder joining itself.
    ~SimulatedStream() override {
        if (feeder_.joinable()) {
            {
                // The flag is set under the lock so that the feeder can't miss the wake-up between
                // testing its condition and going to sleep.
                std::lock_guard lk(core_->mu);
                core_->feeder_stopping = true;
                core_->wake.notify_all();
            }
            // Joined with the lock released, because the feeder has to take `mu` again before it
            // can leave its wait.
            feeder_.join();
        }
        // The slow close is waited out without the lock and before `alive` is cleared, so during
        // it the stream still counts as alive and push() can still reach its callback.
        if (core_->close_delay.count() > 0) core_->sleep(core_->close_delay);
        std::lock_guard lk(core_->mu);
        core_->alive = false;
        core_->playing = false;
    }

    std::expected<void, std::string> play() override {
        std::lock_guard lk(core_->mu);
        // A refused start leaves `playing` false, so no block is delivered, and each further
        // play() gives the same error.
        if (core_->start_error) return std::unexpected(*core_->start_error);
        core_->playing = true;
        // All output is produced here, on the caller's thread and under `mu`, before play()
        // returns; an output callback must not wait for something that needs this stream's lock.
        if (!core_->input) render();
        // The device's clock starts at the play, not when its thread first runs: a thread that
        // starts late on a busy machine makes up the time like any other late wake-up.
        if (core_->input && core_->live && !feeder_.joinable()) {
            // The joinable test keeps a second play() from starting a second feeder. The thread
            // holds its own reference to the Core.
            core_->feeder_stopping = false;
            feeder_ = std::thread([core = core_, start = std::chrono::steady_clock::now()] {
                platform::set_thread_name("sim-audio");
                feed(*core, start);
            });
        }
        return {};
    }

private:
    // Delivers the live source (or silence) in real time until the stream is dropped or its device
    // removed. Block n is due when n blocks' worth of frames have passed since the start on the
    // steady clock, so time lost in one wait is made up in the next instead of adding up.
    static void feed(SimulatedDevice::Core& core, std::chrono::steady_clock::time_point start) {
        // These fields are read before the lock is taken because build() sets them before the
        // stream exists and nothing changes them afterwards. The lower bound of 1 keeps the
        // divisions by `rate` valid and the blocks non-empty.
        const std::size_t channels = std::max<std::size_t>(core.format.channels, 1);
        const std::uint64_t block_frames = std::max<std::size_t>(core.block_frames, 1);
        const std::uint64_t rate = std::max<std::uint32_t>(core.format.sample_rate, 1);
        const std::size_t n = block_frames * channels;
        // The source is used only when its format equals the stream's exactly, since next() copies
        // samples without converting them; otherwise the stream hears silence. An empty source is
        // ruled out because wrapping the position would divide by zero.
        const Wav* src =
            core.live_source && core.live_source->format == core.format && core.live_source->sample_count() > 0
                ? core.live_source.get()
                : nullptr;
        // Position in samples, kept from block to block. It wraps inside a block as well, so a
        // source of 1,000 samples read in blocks of 480 gives its last 40 and then its first 440
        // in the third block.
        std::size_t at = 0;
        auto next = [&](const auto& samples, auto& block) {
            for (auto& v : block) {
                v = samples[at];
                at = (at + 1) % samples.size();
            }
        };
        // What say() queued replaces the start of the block, converted to the stream's type.
        auto spoken = [&](auto& block, auto convert) {
            // The queue's lock is taken inside the stream's. say() and unsaid() take only the
            // queue's, so the order can't be reversed. Samples past the end of the queue keep the
            // source or silence already in the block.
            if (!core.spoken) return;
            std::lock_guard spoken_lock(core.spoken->mu);
            auto& queue = core.spoken->samples;
            for (std::size_t i = 0; i < block.size() && !queue.empty(); ++i) {
                block[i] = convert(queue.front());
                queue.pop_front();
            }
        };
        // Clamped first, so a loud sample saturates instead of wrapping: 1.5 becomes 32767, -1.0
        // becomes -32767 and 0.5 becomes 16384.
        auto to_i16 = [](float v) {
            return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        };
        // The product is taken in double because a float can't hold 2147483647: it would round up
        // to 2147483648, one more than the type can store.
        auto to_i32 = [](float v) {
            return static_cast<std::int32_t>(std::llround(std::clamp(v, -1.0f, 1.0f) * 2147483647.0));
        };
        auto to_f32 = [](float v) { return v; };
        std::vector<std::int16_t> i16(n);
        std::vector<std::int32_t> i32(n);
        std::vector<float> f32(n);
        // The total since the start, from which each due time is worked out afresh, so rounding
        // never adds up. At 44,100 Hz block 1 of 480 frames is due after 10,884,353 ns. Whole
        // seconds are split off so that the multiplication by a billion stays within 64 bits
        // however long the stream runs.
        std::uint64_t frames = 0;
        std::unique_lock lk(core.mu);
        for (;;) {
            frames += block_frames;
            const auto due = start + std::chrono::seconds(frames / rate) +
                             std::chrono::nanoseconds((frames % rate) * 1'000'000'000 / rate);
            // Waiting releases `mu`, which lets push(), unplug() and the destructor in between
            // blocks. A due time already past returns at once, so late blocks follow one another
            // until the feeder has caught up.
            core.wake.wait_until(lk, due, [&] { return core.removed || core.feeder_stopping; });
            // Tested again after the wait and under the same lock as the callback, so no block is
            // delivered once either flag is set.
            if (core.feeder_stopping || core.removed) return;
            if (!core.playing) continue;
            // The indexes follow the order build() checks: 0 is 16-bit, 1 is 32-bit and 2 is
            // float.
            if (auto* f = std::get_if<0>(&core.in)) {
                if (src)
                    next(src->i16, i16);
                else
                    std::ranges::fill(i16, std::int16_t{0});
                spoken(i16, to_i16);
                (*f)(std::span<const std::int16_t>(i16));
            } else if (auto* g = std::get_if<1>(&core.in)) {
                if (src)
                    next(src->i32, i32);
                else
                    std::ranges::fill(i32, 0);
                spoken(i32, to_i32);
                (*g)(std::span<const std::int32_t>(i32));
            } else if (auto* h = std::get_if<2>(&core.in)) {
                if (src)
                    next(src->f32, f32);
                else
                    std::ranges::fill(f32, 0.0f);
                spoken(f32, to_f32);
                (*h)(std::span<const float>(f32));
            }
        }
    }

    // An output stream is asked for its first blocks as soon as it plays; what it writes is kept.
    void render() {
        // Present because build() makes it for every output stream, and only those come here.
        RenderedStream& r = *core_->rendered;
        const std::size_t channels = std::max<std::size_t>(r.format.channels, 1);
        const std::size_t block = std::max<std::size_t>(core_->block_frames, 1) * channels;
        // Counted in samples from here on, as are the recorded block sizes. With 1,000 mono frames
        // and blocks of 480 the callback is asked for 480, 480 and 40.
        std::size_t left = core_->render_frames * channels;
        while (left > 0) {
            const std::size_t n = std::min(block, left);
            r.block_sizes.push_back(n);
            if (auto* f = std::get_if<std::function<void(std::span<float>)>>(&core_->out)) {
                const std::size_t at = r.f32.size();
                // Zeroed before the call, so what the callback leaves unwritten is silence. The
                // span is good only during that call: the next resize may move the buffer.
                r.f32.resize(at + n, 0.0f);
                (*f)(std::span<float>(r.f32.data() + at, n));
            } else if (auto* g = std::get_if<std::function<void(std::span<std::int16_t>)>>(&core_->out)) {
                const std::size_t at = r.i16.size();
                r.i16.resize(at + n, 0);
                (*g)(std::span<std::int16_t>(r.i16.data() + at, n));
            }
            left -= n;
        }
    }

    std::shared_ptr<SimulatedDevice::Core> core_;
    std::thread feeder_;
};

void default_sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

// An empty sleeper is replaced by a real one here, so build() and the streams can call it without
// testing it.
SimulatedDevice::SimulatedDevice(SimulatedDeviceOptions options, Sleeper sleep)
    : sleep_(sleep ? std::move(sleep) : Sleeper(default_sleep)),
      options_(std::move(options)),
      spoken_(std::make_shared<Spoken>()) {}

// Appends interleaved samples, which must already have the device's rate and channel count, as
// samples_for_device() makes them. They are used up only by a live input stream that plays; until
// then they wait.
void SimulatedDevice::say(std::vector<float> samples) {
    std::lock_guard lk(spoken_->mu);
    spoken_->samples.insert(spoken_->samples.end(), samples.begin(), samples.end());
}

// Counts samples, not frames, and reaches zero when the last one has been put in a block, just
// before that block's callback runs.
std::size_t SimulatedDevice::unsaid() const {
    std::lock_guard lk(spoken_->mu);
    return spoken_->samples.size();
}

// Mixes the WAV down to mono by averaging its channels, resamples by linear interpolation and
// repeats each value for every device channel. An empty WAV or a zero rate on either side gives an
// empty result.
std::vector<float> samples_for_device(const Wav& wav, StreamFormat device) {
    const std::size_t channels = std::max<std::size_t>(wav.format.channels, 1);
    const std::size_t frames = wav.frame_count();
    auto sample = [&](std::size_t i) -> float {
        // The vector that holds data decides the type, not the format field. Integers are divided
        // by their full negative range, so -32768 becomes exactly -1.0.
        if (!wav.f32.empty()) return wav.f32[i];
        if (!wav.i16.empty()) return static_cast<float>(wav.i16[i]) / 32768.0f;
        return static_cast<float>(static_cast<double>(wav.i32[i]) / 2147483648.0);
    };
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += sample(f * channels + c);
        mono[f] = sum / static_cast<float>(channels);
    }
    const std::size_t out_channels = std::max<std::size_t>(device.channels, 1);
    if (mono.empty() || wav.format.sample_rate == 0 || device.sample_rate == 0) return {};
    // Source frames per output frame. From 24,000 to 48,000 Hz it is 0.5, so the two frames 0 and
    // 1 become 0, 0.5, 1 and 1.
    const double step = static_cast<double>(wav.format.sample_rate) / device.sample_rate;
    const auto out_frames = static_cast<std::size_t>(static_cast<double>(frames) / step);
    std::vector<float> out;
    out.reserve(out_frames * out_channels);
    for (std::size_t f = 0; f < out_frames; ++f) {
        const double at = static_cast<double>(f) * step;
        const auto i = static_cast<std::size_t>(at);
        const float a = mono[std::min(i, frames - 1)];
        // The neighbour of the last frame is the frame itself, so the end is held level instead of
        // reading past the buffer.
        const float b = mono[std::min(i + 1, frames - 1)];
        const float v = a + static_cast<float>(at - static_cast<double>(i)) * (b - a);
        out.insert(out.end(), out_channels, v);
    }
    return out;
}

SimulatedDevice::~SimulatedDevice() = default;

std::expected<std::string, std::string> SimulatedDevice::name() const {
    std::lock_guard lk(mu_);
    if (options_.name_error) return std::unexpected(*options_.name_error);
    return options_.name;
}

bool SimulatedDevice::is_capture() const {
    std::lock_guard lk(mu_);
    return options_.capture;
}

bool SimulatedDevice::offers_input() const {
    std::lock_guard lk(mu_);
    return options_.offers_input;
}

std::expected<StreamFormat, std::string> SimulatedDevice::default_format() const {
    std::lock_guard lk(mu_);
    if (options_.format_error) return std::unexpected(*options_.format_error);
    return options_.format;
}

void SimulatedDevice::set_open_delay(std::chrono::milliseconds delay) {
    std::lock_guard lk(mu_);
    options_.open_delay = delay;
}

void SimulatedDevice::set_close_delay(std::chrono::milliseconds delay) {
    std::lock_guard lk(mu_);
    options_.close_delay = delay;
}

void SimulatedDevice::set_build_error(std::optional<std::string> text) {
    std::lock_guard lk(mu_);
    options_.build_error = std::move(text);
}

void SimulatedDevice::set_start_error(std::optional<std::string> text) {
    std::lock_guard lk(mu_);
    options_.start_error = std::move(text);
}

// Collects strong references under the device's lock and returns them without it. Callers then
// lock each Core in turn and run callbacks that may themselves call the device.
std::vector<std::shared_ptr<SimulatedDevice::Core>> SimulatedDevice::live() const {
    std::lock_guard lk(mu_);
    std::vector<std::shared_ptr<Core>> out;
    for (const auto& w : streams_)
        if (auto c = w.lock()) out.push_back(std::move(c));
    return out;
}

// Hands the block, on the caller's thread, to each playing input stream whose callback takes this
// sample type, and returns how many took it. Streams of another type are passed over without an
// error.
template <class T>
std::size_t SimulatedDevice::push_typed(std::span<const T> block) {
    std::size_t taken = 0;
    for (const auto& core : live()) {
        std::lock_guard lk(core->mu);
        if (!core->input || !core->playing || core->removed) continue;
        if (auto* f = std::get_if<std::function<void(std::span<const T>)>>(&core->in)) {
            (*f)(block);
            ++taken;
        }
    }
    return taken;
}

std::size_t SimulatedDevice::push(std::span<const std::int16_t> block) { return push_typed(block); }
std::size_t SimulatedDevice::push(std::span<const std::int32_t> block) { return push_typed(block); }
std::size_t SimulatedDevice::push(std::span<const float> block) { return push_typed(block); }

// Cuts the WAV into blocks and pushes them without pause, so it runs faster than real time. The
// result counts blocks that at least one stream took, not deliveries: two listening streams don't
// double it. The last block may be short.
std::size_t SimulatedDevice::push_wav(const Wav& wav, std::size_t block_frames) {
    const std::size_t step = std::max<std::size_t>(block_frames, 1) * std::max<std::size_t>(wav.format.channels, 1);
    std::size_t blocks = 0;
    auto feed = [&](const auto& samples) {
        for (std::size_t at = 0; at < samples.size(); at += step) {
            const std::size_t n = std::min(step, samples.size() - at);
            if (push(std::span(samples.data() + at, n)) > 0) ++blocks;
        }
    };
    switch (wav.format.sample_format) {
        case SampleFormat::I16: feed(wav.i16); break;
        case SampleFormat::I32: feed(wav.i32); break;
        case SampleFormat::F32: feed(wav.f32); break;
        default: break;
    }
    return blocks;
}

// Reports an error but changes no state: the streams go on receiving blocks and can be failed
// again, unlike after unplug().
void SimulatedDevice::fail(const std::string& text) {
    for (const auto& core : live()) {
        std::lock_guard lk(core->mu);
        if (core->alive && !core->removed && core->error) core->error(text);
    }
}

void SimulatedDevice::unplug(const std::string& text) {
    {
        // Set before the streams are collected. build() tests this flag and registers its stream
        // under the same lock, so a stream being built meanwhile is either found below or refused.
        std::lock_guard lk(mu_);
        removed_ = true;
    }
    for (const auto& core : live()) {
        // Under the stream's lock, so no block can follow the error.
        std::lock_guard lk(core->mu);
        // Keeps a repeated unplug from reporting the error twice.
        if (core->removed) continue;
        core->removed = true;
        core->wake.notify_all();
        if (core->alive && core->error) core->error(text);
    }
}

// A running total that doesn't fall when streams are dropped.
std::size_t SimulatedDevice::streams_built() const {
    std::lock_guard lk(mu_);
    return built_;
}

std::size_t SimulatedDevice::streams_playing() const {
    std::size_t n = 0;
    for (const auto& core : live()) {
        std::lock_guard lk(core->mu);
        n += core->playing ? 1 : 0;
    }
    return n;
}

std::size_t SimulatedDevice::streams_alive() const {
    std::size_t n = 0;
    for (const auto& core : live()) {
        std::lock_guard lk(core->mu);
        n += core->alive ? 1 : 0;
    }
    return n;
}

// One entry for each output stream built, in that order, including streams that never played or
// are already gone.
std::vector<RenderedStream> SimulatedDevice::rendered() const {
    std::vector<std::shared_ptr<RenderedStream>> list;
    {
        std::lock_guard lk(mu_);
        list = rendered_;
    }
    std::vector<RenderedStream> out;
    for (const auto& r : list) out.push_back(*r);
    return out;
}

// Tests run in a fixed order, and the first that fails gives the error: the set build error, the
// direction, the rate and channels, then the sample type. Only a stream that passes them all is
// counted and registered.
std::expected<std::unique_ptr<Stream>, std::string> SimulatedDevice::build(StreamConfig config, bool input,
                                                                           InputCallback in, OutputCallback out,
                                                                           ErrorCallback error) {
    SimulatedDeviceOptions o;
    {
        std::lock_guard lk(mu_);
        // A copy, so that the open delay is slept without the lock; options changed during the
        // delay don't affect this build.
        o = options_;
    }
    if (o.open_delay.count() > 0) sleep_(o.open_delay);
    if (o.build_error) return std::unexpected(*o.build_error);
    if (!input && o.capture) return std::unexpected("cannot play to a capture device");
    // Input is not limited to capture devices: one that plays can be recorded from if it offers
    // input.
    if (input && !o.offers_input) return std::unexpected("the device offers no input format");
    if (config.channels != o.format.channels || config.sample_rate != o.format.sample_rate)
        return std::unexpected("the stream format is not supported by the device");
    const SampleFormat f = o.format.sample_format;
    // Output has no 32-bit integer form, so an output stream on such a device is refused whatever
    // the callback.
    const bool type_ok =
        input ? ((f == SampleFormat::I16 && in.index() == 0) || (f == SampleFormat::I32 && in.index() == 1) ||
                 (f == SampleFormat::F32 && in.index() == 2))
              : ((f == SampleFormat::I16 && out.index() == 0) || (f == SampleFormat::F32 && out.index() == 1));
    if (!type_ok)
        return std::unexpected(std::string("the stream's sample type is not the device's ") +
                               std::string(format_name(f)));

    auto core = std::make_shared<Core>();
    core->input = input;
    core->in = std::move(in);
    core->out = std::move(out);
    core->error = std::move(error);
    core->start_error = o.start_error;
    core->block_frames = o.block_frames;
    core->close_delay = o.close_delay;
    core->sleep = sleep_;
    core->live = o.live;
    core->live_source = o.live_source;
    core->spoken = spoken_;
    core->format = o.format;
    // Unless set, 1.2 seconds are rendered: at 48,000 Hz that is 57,600 frames, or 120 blocks of
    // 480.
    core->render_frames = o.render_frames ? o.render_frames : o.format.sample_rate * 6 / 5;
    if (!input) {
        core->rendered = std::make_shared<RenderedStream>();
        core->rendered->format = o.format;
    }
    std::lock_guard lk(mu_);
    // Tested only now, after the delay, so a device removed while it was opening is noticed.
    if (removed_) return std::unexpected("the audio device is not present");
    ++built_;
    // Drops the entries of streams that are gone, so the list doesn't grow with every stream ever
    // built.
    std::erase_if(streams_, [](const std::weak_ptr<Core>& w) { return w.expired(); });
    streams_.push_back(core);
    if (core->rendered) rendered_.push_back(core->rendered);
    return std::unique_ptr<Stream>(std::make_unique<SimulatedStream>(core));
}

SimulatedAudioHost::SimulatedAudioHost(Sleeper sleep) : sleep_(std::move(sleep)) {}

std::shared_ptr<SimulatedDevice> SimulatedAudioHost::add_device(SimulatedDeviceOptions options) {
    auto device = std::make_shared<SimulatedDevice>(std::move(options), sleep_);
    std::lock_guard lk(mu_);
    devices_.push_back(device);
    return device;
}

// Takes the device out of the list and the defaults first, so an error callback that looks for a
// replacement no longer finds it. The host's lock is released before unplug() because that
// callback may call the host.
void SimulatedAudioHost::remove_device(const std::shared_ptr<SimulatedDevice>& device) {
    {
        std::lock_guard lk(mu_);
        std::erase(devices_, device);
        if (default_input_ == device) default_input_.reset();
        if (default_output_ == device) default_output_.reset();
    }
    device->unplug("the audio device was removed");
}

void SimulatedAudioHost::set_default_input(std::shared_ptr<SimulatedDevice> device) {
    std::lock_guard lk(mu_);
    default_input_ = std::move(device);
}

void SimulatedAudioHost::set_default_output(std::shared_ptr<SimulatedDevice> device) {
    std::lock_guard lk(mu_);
    default_output_ = std::move(device);
}

void SimulatedAudioHost::set_communications_microphone(std::optional<std::string> name) {
    std::lock_guard lk(mu_);
    communications_ = std::move(name);
}

void SimulatedAudioHost::set_list_error(std::optional<std::string> text) {
    std::lock_guard lk(mu_);
    list_error_ = std::move(text);
}

std::size_t SimulatedAudioHost::list_calls() const {
    std::lock_guard lk(mu_);
    return list_calls_;
}

DevicePtr SimulatedAudioHost::default_input_device() {
    std::lock_guard lk(mu_);
    return default_input_;
}

DevicePtr SimulatedAudioHost::default_output_device() {
    std::lock_guard lk(mu_);
    return default_output_;
}

std::expected<std::vector<DevicePtr>, std::string> SimulatedAudioHost::input_devices() {
    std::vector<std::shared_ptr<SimulatedDevice>> all;
    {
        std::lock_guard lk(mu_);
        // Counted before the error test, so failed listings count too.
        ++list_calls_;
        if (list_error_) return std::unexpected(*list_error_);
        all = devices_;
    }
    std::vector<DevicePtr> out;
    // Each device is asked with the host's lock released. Playback devices are left out even if
    // they offer input.
    for (const auto& d : all)
        if (d->is_capture()) out.push_back(d);
    return out;
}

std::optional<std::string> SimulatedAudioHost::communications_microphone_name() {
    std::lock_guard lk(mu_);
    return communications_;
}

namespace {
// Finds the device by identity and returns it as its concrete type, which build() needs. A null,
// removed or foreign device gives null.
std::shared_ptr<SimulatedDevice> present(const std::vector<std::shared_ptr<SimulatedDevice>>& devices,
                                         const DevicePtr& d) {
    for (const auto& x : devices)
        if (x == d) return x;
    return nullptr;
}
}  // namespace

std::expected<std::unique_ptr<Stream>, std::string> SimulatedAudioHost::build_input_stream(const DevicePtr& device,
                                                                                           StreamConfig config,
                                                                                           InputCallback data,
                                                                                           ErrorCallback error) {
    std::shared_ptr<SimulatedDevice> d;
    {
        std::lock_guard lk(mu_);
        d = present(devices_, device);
    }
    if (!d) return std::unexpected("the audio device is not present");
    // Called without the host's lock, as build() may sleep. A removal in between is caught by the
    // device's own test.
    return d->build(config, true, std::move(data), {}, std::move(error));
}

std::expected<std::unique_ptr<Stream>, std::string> SimulatedAudioHost::build_output_stream(const DevicePtr& device,
                                                                                            StreamConfig config,
                                                                                            OutputCallback data,
                                                                                            ErrorCallback error) {
    std::shared_ptr<SimulatedDevice> d;
    {
        std::lock_guard lk(mu_);
        d = present(devices_, device);
    }
    if (!d) return std::unexpected("the audio device is not present");
    return d->build(config, false, {}, std::move(data), std::move(error));
}

namespace {

SimulatedDeviceOptions desktop_options(DesktopDevice which) {
    if (which == DesktopDevice::Microphone)
        return {.name = "Simulated microphone", .capture = true, .format = {48000, 2, SampleFormat::F32}, .live = true};
    // Live, so that a stream recording what the speakers play (loopback) hears it in real time.
    return {.name = "Simulated speakers", .capture = false, .format = {48000, 2, SampleFormat::F32}, .live = true};
}

}  // namespace

// One host for the whole process, made at the first call; the static's initialisation lets
// concurrent first callers share it.
std::shared_ptr<SimulatedAudioHost> desktop_simulated_host() {
    static const std::shared_ptr<SimulatedAudioHost> host = [] {
        auto h = std::make_shared<SimulatedAudioHost>();
        h->set_default_input(h->add_device(desktop_options(DesktopDevice::Microphone)));
        h->set_default_output(h->add_device(desktop_options(DesktopDevice::Speakers)));
        return h;
    }();
    return host;
}

// Returns false when there is no such default, as after an earlier unplug, since remove_device()
// clears it.
bool unplug_desktop_device(DesktopDevice which) {
    const auto host = desktop_simulated_host();
    const auto device = std::dynamic_pointer_cast<SimulatedDevice>(
        which == DesktopDevice::Microphone ? host->default_input_device() : host->default_output_device());
    if (!device) return false;
    host->remove_device(device);
    return true;
}

// Adds a new device instead of reviving the old one: streams of the unplugged device stay dead and
// must be built again, and the counters and queued speech start empty. Returns false if a default
// is still in place.
bool replug_desktop_device(DesktopDevice which) {
    const auto host = desktop_simulated_host();
    const bool mic = which == DesktopDevice::Microphone;
    if (mic ? host->default_input_device() : host->default_output_device()) return false;
    auto device = host->add_device(desktop_options(which));
    if (mic)
        host->set_default_input(std::move(device));
    else
        host->set_default_output(std::move(device));
    return true;
}

}  // namespace velto::platform::sim
