// A person's dictation totals file: parsed or damaged, and totals that parse are written back as a
// file that parses as the same totals.
#include <cstdlib>

#include "core/dictation_totals/totals_file.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace totals = velto::core::dictation_totals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::OneTextFileOps ops(velto::fuzz::text_of(data, size));
    const auto read = totals::read_file("id-fuzz.json", ops);
    if (read.kind != totals::FileRead::Kind::Parsed) return 0;
    const std::string written = totals::to_json(read.totals);
    velto::fuzz::OneTextFileOps again_ops(written);
    const auto again = totals::read_file("id-fuzz.json", again_ops);
    if (again.kind != totals::FileRead::Kind::Parsed || again.totals != read.totals) std::abort();
    return 0;
}
