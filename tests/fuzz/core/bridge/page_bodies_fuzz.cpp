// What a page sends through the bridge and the stores keep for it: a JSON body, a set of ids, and a
// change of a page's storage. A set of ids is written back as a text that reads as the same set.
#include <cstdlib>

#include "core/bridge/json_body.h"
#include "core/store/page_storage.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace bridge = velto::core::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = velto::fuzz::text_of(data, size);
    if (const auto value = bridge::parse_body(body)) (void)bridge::write_compact(*value);
    const auto ids = bridge::read_id_set(body);
    if (bridge::read_id_set(bridge::write_id_set(ids)) != ids) std::abort();
    (void)velto::core::store::read_storage_change(body);
    return 0;
}
