#pragma once
// The one failed dictation take kept in memory for another try: absent or one, never more. It lives
// in the dictation part of the shared application state behind that part's lock; the operations on
// it are in app/dictation/ (take_queries.h and transcribe_or_keep.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::app::state {

struct KeptTake {
    std::string person_id;
    std::vector<float> samples;  // 16 kHz mono, as captured
    // The executable name of the application that had the focus when the take started.
    std::optional<std::string> target_app;
    std::uint64_t length_ms = 0;
};

}  // namespace velto::app::state
