// The relay's answers as the hand-over reads them (the first byte chooses the call and the status):
// the link it created, the envelope and the reveal value of a long poll, or the error. A link that
// reads has a plain id and a lifetime of 1 to 3600 s, a member that reads is of the call's size.
#include <array>
#include <cstdlib>

#include "core/crash/known_secrets.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/handover/relay_client.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace handover = velto::core::handover;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::array<std::uint16_t, 6> kStatuses{200, 201, 204, 404, 410, 500};
    const std::uint16_t status = kStatuses[(data[0] >> 2) % kStatuses.size()];
    const auto body = velto::fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            if (const auto link = handover::relay::read_created_link(status, body)) {
                if (!velto::core::desktop_signs::is_plain_id(link->link_id)) std::abort();
                if (link->ttl_seconds < 1 || link->ttl_seconds > 3600) std::abort();
            }
            break;
        case 1:
            if (const auto set = handover::relay::read_wait_answer(status, body, "set", 1, handover::kMaxEnvelopeBytes);
                set && std::holds_alternative<std::string>(*set)) {
                const auto& envelope = std::get<std::string>(*set);
                if (envelope.empty() || envelope.size() > handover::kMaxEnvelopeBytes) std::abort();
            }
            break;
        default:
            if (const auto reveal = handover::relay::read_wait_answer(status, body, "reveal", 32, 32);
                reveal && std::holds_alternative<std::string>(*reveal) && std::get<std::string>(*reveal).size() != 32)
                std::abort();
            break;
    }
    // The answers' members are remembered as secrets for the log's cleaning: one input's are
    // forgotten before the next.
    velto::core::crash::forget_remembered_secrets();
    return 0;
}
