// A recording copied from the recorder, opened with the owner keys this PC holds: its header's
// rules, the file key unwrapped from it, and the audio, or the reason it does not open.
#include <cstdlib>

#include "core/recorder/file_opener.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace opener = velto::core::recorder::file_opener;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = velto::fuzz::text_of(data, size);
    if (file.size() >= 66) (void)opener::check_header(file);
    const std::string key = "00112233445566778899aabbccddeeff";
    if (file.size() >= velto::core::recorder::kKaf1HeaderSize)
        (void)opener::unwrap_file_key(key, file.substr(0, velto::core::recorder::kKaf1HeaderSize));
    const auto opened = opener::decrypt(file, {key, "FFEEDDCCBBAA99887766554433221100"});
    if (opened && opened->audio.size() > file.size()) std::abort();
    return 0;
}
