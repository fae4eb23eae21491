// A meeting's record (<id>.json) and its upload's resume point (<id>.resume) as read from their
// files: read or refused, and what reads is written back as a text that reads as the same.
#include <cstdlib>

#include "core/meeting/pending_meeting.h"
#include "core/meeting/resume_point.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace meeting = velto::core::meeting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    if (const auto record = meeting::parse(text)) {
        const auto again = meeting::parse(meeting::to_json(*record));
        if (!again || *again != *record) std::abort();
    }
    if (const auto point = meeting::parse_resume_point(text)) {
        const auto again = meeting::parse_resume_point(meeting::resume_point_json(*point));
        if (!again || *again != *point) std::abort();
    }
    return 0;
}
