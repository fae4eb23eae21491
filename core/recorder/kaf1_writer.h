#pragma once
// Sealing audio in the recorder's own file format (see file_opener.h) for an owner key, as the
// recorder does: for the simulated recorder's recordings and for tests and benchmarks. The random
// parts (file id, nonce prefix, ephemeral secret, file key) come from the given source, so a test
// can fix them.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace velto::core::recorder::kaf1_writer {

struct Options {
    std::uint8_t chunk_exponent = 13;  // 13 to 16
    bool closing = true;               // false: the file ends after its last chunk, as a cut take
};

// The sealed file; an error when the key is no owner key, the exponent is outside 13 to 16 or no
// random bytes came.
std::expected<std::string, std::string> seal(std::string_view audio, std::string_view owner_key_text,
                                             const Options& options = {},
                                             platform::RandomSource& random = platform::system_random());

}  // namespace velto::core::recorder::kaf1_writer
