#pragma once
// The sample store of one capture session and the conversion that feeds it: interleaved device
// blocks of any channel count and rate become one 16 kHz mono timeline of f32 samples. The rate
// converter interpolates linearly and carries its state from block to block, so block boundaries
// leave no trace in the output. Every function here expects the caller to hold the store's lock.
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace velto::core::audio {

inline constexpr std::uint64_t kTimelineRate = 16000;
// Whenever the timeline must grow, it grows by at least one minute, so that long takes and
// meetings rarely reallocate on the audio thread.
inline constexpr std::size_t kGrowSamples = 960'000;

struct CaptureBuffer {
    std::vector<float> frame;    // an incomplete interleaved frame left over from the previous block
    std::vector<float> mono;     // working list: the current block mixed to mono
    std::vector<float> samples;  // 16 kHz mono output not yet taken out
    std::uint64_t from_rate = kTimelineRate;
    std::uint64_t to_rate = kTimelineRate;
    std::uint64_t consumed = 0;   // mono input samples given to the converter since its last reset
    std::uint64_t produced = 0;   // output samples the converter emitted since its last reset
    float last = 0.0f;            // last mono input sample of the previous block
    std::uint64_t drained = 0;    // samples already taken out of `samples`; they still count on the timeline
    std::uint64_t peak_from = 0;  // timeline position from which `peak` is tracked
    float peak = 0.0f;            // largest absolute raw input value seen while tracking
    std::uint16_t channels = 1;

    // Length of the whole timeline in samples, including what was drained.
    std::uint64_t timeline() const { return drained + samples.size(); }
};

// A store shared by a session, its stream callback and the meeting writer.
struct SharedCaptureBuffer {
    std::mutex mu;
    CaptureBuffer buffer;
};

// A fresh store made for a device of this rate and channel count.
CaptureBuffer buffer_for_device(std::uint32_t rate, std::uint16_t channels);

// Updates the peak, mixes the block to mono and appends its 16 kHz conversion to `samples`.
void push_samples(CaptureBuffer& buf, std::span<const float> block);

// Appends the converted samples of one mono block to `out`, using and updating the converter fields.
void resample(CaptureBuffer& buf, std::span<const float> mono, std::vector<float>& out);

// Appends the outputs still owed at the end of a stream (their right neighbour never came).
void flush_converter(CaptureBuffer& buf);

// Flushes, then resets the converter for a new device; the timeline and the peak stay.
void prepare_for_device(CaptureBuffer& buf, std::uint32_t rate, std::uint16_t channels);

// Takes the whole record out and leaves a fresh store behind.
CaptureBuffer take(CaptureBuffer& buf);

// Makes room for `more` samples, growing by at least a minute at a time.
void reserve_more(std::vector<float>& samples, std::size_t more);

}  // namespace velto::core::audio
