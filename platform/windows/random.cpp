#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>
#include <ntsecapi.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace velto::platform {

// The system-preferred generator; RtlGenRandom (SystemFunction036) for a piece it refuses.
std::expected<void, std::string> SystemRandom::fill(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t piece = std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max());
        auto* at = reinterpret_cast<PUCHAR>(out.data() + done);
        const NTSTATUS status =
            BCryptGenRandom(nullptr, at, static_cast<ULONG>(piece), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status) && !RtlGenRandom(at, static_cast<ULONG>(piece)))
            return std::unexpected(
                fmt::format("The system random source failed (status 0x{:08X}).", static_cast<std::uint32_t>(status)));
        done += piece;
    }
    return {};
}

RandomSource& system_random() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* source = new SystemRandom();
    return *source;
}

}  // namespace velto::platform
