// The import's take groups as read from take-groups.json: read or refused
// with a text, and what reads is written back as a text that reads as the same.
#include "core/velto_import/records.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::expect_read_back(velto::fuzz::text_of(data, size), vi::parse_take_groups, vi::take_groups_text);
    return 0;
}
