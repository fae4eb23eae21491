// The import's records of recordings that may leave the recorder, as read from leaving.json: read or refused
// with a text, and what reads is written back as a text that reads as the same.
#include "core/velto_import/records.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::expect_read_back(velto::fuzz::text_of(data, size), vi::parse_waiting, vi::waiting_text);
    return 0;
}
