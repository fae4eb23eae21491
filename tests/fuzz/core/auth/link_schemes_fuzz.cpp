// The links of velto's own scheme (com.velto.dictation://...) as the program reads the one it was
// started with: the sign-in's callback, the offer to take notes of a call, the note to open, the
// still-recording notice's buttons. A
// callback that reads carries a code and the attempt's own state; an offer's token is written back
// as a link that reads as the same, and a note's id is a plain id.
#include <cstdlib>

#include "app/notify/deep_links.h"
#include "core/auth/callback.h"
#include "core/call_offer/call_offer.h"
#include "core/crash/known_secrets.h"
#include "core/desktop_signs/desktop_signs.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace core = velto::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto link = velto::fuzz::text_of(data, size);
    if (const auto params = core::auth::check_callback(link, "conn-fuzz", "state-fuzz");
        params && (params->code.empty() || params->state != "state-fuzz"))
        std::abort();
    if (const auto token = core::call_offer::parse_offer_link(link)) {
        const auto again = core::call_offer::parse_offer_link(core::call_offer::offer_link(*token));
        if (again != token) std::abort();
    }
    if (const auto id = core::desktop_signs::open_note_id(link); id && !core::desktop_signs::is_plain_id(*id))
        std::abort();
    (void)velto::app::notify::parse_still_recording(link);
    // A callback's code is remembered as a secret for the log's cleaning: forgotten before the next.
    core::crash::forget_remembered_secrets();
    return 0;
}
