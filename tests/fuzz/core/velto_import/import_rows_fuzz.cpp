// The import's rows as read from rows.json: read or refused
// with a text, and what reads is written back as a text that reads as the same.
#include "core/velto_import/records.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::expect_read_back(velto::fuzz::text_of(data, size), vi::parse_rows, vi::rows_text);
    return 0;
}
