// The list of recorders on this PC (velto-connect.txt) and the names of the key store's items:
// whatever the text, a list comes out that is written back as a text that reads as the same list,
// and an item name that reads names a person and a recorder.
#include <cstdlib>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/recorder_list.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace keys = velto::core::recorder_keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    const auto list = keys::recorder_list::parse_list_file(text);
    if (keys::recorder_list::parse_list_file(keys::recorder_list::list_file_text(list)) != list) std::abort();
    (void)keys::item_name::parse(text);
    return 0;
}
