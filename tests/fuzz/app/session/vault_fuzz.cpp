// The kept sign-in as read back from the credential store: read or refused, and a sign-in that
// reads is written back as a text that reads as the same.
#include <cstdlib>

#include "app/session/vault.h"
#include "core/crash/known_secrets.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace session = velto::app::session;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto stored = session::parse_stored(velto::fuzz::text_of(data, size))) {
        const auto again = session::parse_stored(session::stored_json(*stored));
        if (!again || *again != *stored) std::abort();
    }
    // A token read is remembered as a secret for the log's cleaning: forgotten before the next.
    velto::core::crash::forget_remembered_secrets();
    return 0;
}
