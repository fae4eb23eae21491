// The list of recorders whose move was proven on this PC, as read from its file: every text reads,
// and the list is written back as a text that reads as the same list.
#include <cstdlib>

#include "core/velto_move/proven_list.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace move = velto::core::velto_move;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto list = move::parse_proven_file(velto::fuzz::text_of(data, size));
    if (move::parse_proven_file(move::proven_file_text(list)) != list) std::abort();
    return 0;
}
