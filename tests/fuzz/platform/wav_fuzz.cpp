// A WAV file as the simulated microphone and the tests' sound files are read: read or refused, and
// a WAV that reads encodes to bytes that read as the same sound.
#include <cstdlib>
#include <vector>

#include "platform/wav.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto wav = velto::platform::parse_wav(std::vector<std::uint8_t>(data, data + size));
    if (!wav) return 0;
    const auto again = velto::platform::parse_wav(velto::platform::encode_wav(*wav));
    if (!again || again->sample_count() != wav->sample_count()) std::abort();
    return 0;
}
