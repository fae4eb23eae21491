// The import's marks of removals not yet finished (removed.txt): only row ids come out, each of
// which names a kept copy in the import's audio folder.
#include <cstdlib>

#include "core/velto_import/files.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& id : vi::parse_removed_ids(velto::fuzz::text_of(data, size)).lines) {
        const auto path = vi::kept_copy_path("import", id);
        if (!path || path->parent_path() != std::filesystem::path("import") / "audio") std::abort();
    }
    return 0;
}
