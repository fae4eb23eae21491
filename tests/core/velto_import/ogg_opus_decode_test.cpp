// What the import keeps opens in a standard Ogg Opus reader and plays for as long as it was recorded.
#include <gtest/gtest.h>
#include <opus.h>
#include <opusfile.h>

#include <cmath>

#include "core/velto_import/ogg_opus.h"

namespace velto::core::velto_import {
namespace ogg_opus_decode_test {

// One second of a tone, encoded as the recorder encodes: 16 kHz mono, 20 ms, 16 kbit/s constant.
std::string recorder_frames(int count) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    EXPECT_EQ(error, OPUS_OK);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    std::string out;
    std::vector<opus_int16> pcm(320);
    for (int f = 0; f < count; ++f) {
        for (int i = 0; i < 320; ++i) pcm[i] = static_cast<opus_int16>(8000 * std::sin((f * 320 + i) * 0.05));
        unsigned char packet[64];
        const int n = opus_encode(encoder, pcm.data(), 320, packet, sizeof packet);
        EXPECT_EQ(n, 40);
        out.append(reinterpret_cast<const char*>(packet), 40);
    }
    opus_encoder_destroy(encoder);
    return out;
}

TEST(OggOpusDecodeTest, AKeptRecordingPlaysForItsWholeLength) {
    const std::string run = recorder_frames(130);
    for (std::size_t i = 0; i < run.size(); i += kFrameBytes)
        ASSERT_TRUE(is_plausible_frame(run.substr(i, kFrameBytes)));
    auto stream = to_ogg_opus(run);
    ASSERT_TRUE(stream.has_value());
    int error = 0;
    OggOpusFile* file = op_open_memory(reinterpret_cast<const unsigned char*>(stream->data()), stream->size(), &error);
    ASSERT_NE(file, nullptr) << error;
    long samples = 0;
    std::vector<opus_int16> pcm(5760);
    for (;;) {
        const int n = op_read(file, pcm.data(), static_cast<int>(pcm.size()), nullptr);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        samples += n;
    }
    op_free(file);
    EXPECT_EQ(samples, 960 * 130 - 312);
}

}  // namespace ogg_opus_decode_test
}  // namespace velto::core::velto_import
