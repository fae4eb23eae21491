// settings.json as velto reads it at start: whatever the file holds, it reads as settings, as no
// settings or as unreadable, and the settings it reads are written back as a file that reads as
// the same settings.
#include <cstdlib>

#include "core/settings/settings_file.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace settings = velto::core::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = settings::read_file(velto::fuzz::file_with("settings.json", velto::fuzz::text_of(data, size)));
    if (read.kind != settings::FileRead::Kind::Found) return 0;
    const std::string written = settings::file_text(read.settings);
    const auto again = settings::read_file(velto::fuzz::file_with("settings.json", written));
    if (again.kind != settings::FileRead::Kind::Found || settings::file_text(again.settings) != written) std::abort();
    return 0;
}
