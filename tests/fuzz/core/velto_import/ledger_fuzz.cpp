// The import's ledger (ledger.txt) as read from its file: the keys it holds, each a non-empty line
// without white space at its ends, or an error for a file that is not UTF-8.
#include <cstdlib>

#include "core/base/unicode.h"
#include "core/velto_import/files.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::fuzz::OneTextFileOps ops(velto::fuzz::text_of(data, size));
    const auto ledger = vi::read_ledger(ops, "ledger.txt");
    if (!ledger) return 0;
    for (const auto& key : ledger->keys) {
        if (key.empty() || key.find('\n') != std::string::npos) std::abort();
        if (velto::core::base::trim_white(key) != key) std::abort();
    }
    return 0;
}
