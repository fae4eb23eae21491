// The hand-over envelope as the receiving PC gets it from the relay, opened with a request of its
// own: every key or none, and an envelope that opens carries one to 32 keys in ascending recorder
// order. The request's keys are the same in every run, so that the seeds made for them open.
#include <cstdlib>

#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "tests/fuzz/support/counting_random.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace handover = velto::core::handover;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::CountingRandom random;
    auto request = handover::receive::new_request_keys("fuzz-link", random);
    if (!request) std::abort();
    const auto opened = handover::receive::unwrap_handover(**request, velto::fuzz::text_of(data, size));
    if (!opened) return 0;
    if (opened->entries.empty() || opened->entries.size() > handover::kMaxEnvelopeEntries) std::abort();
    for (std::size_t i = 1; i < opened->entries.size(); ++i)
        if (!(opened->entries[i - 1].recorder_id < opened->entries[i].recorder_id)) std::abort();
    return 0;
}
