#include "platform/windows/sealer.h"

#include <dpapi.h>
#include <fmt/format.h>

#include <cstdint>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

DATA_BLOB blob_of(std::string_view bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// The output blob copied into our own buffer; the system's buffer is released in every case.
std::string take_output(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

std::string protection_error_text(DWORD last_error) {
    const auto signed_code = static_cast<std::int32_t>(last_error);
    const std::uint32_t hr = signed_code > 0 ? (0x80070000u | (last_error & 0xFFFFu)) : last_error;
    const std::string message = system_message(hr);
    if (message.empty()) return fmt::format("0x{:08X}", hr);
    return fmt::format("{} (0x{:08X})", message, hr);
}

std::expected<std::string, std::string> DpapiSealer::seal(std::string_view plain, std::string_view label) const {
    if (plain.size() > MAXDWORD || label.size() > MAXDWORD)
        return std::unexpected(std::string("input too large to seal"));
    DATA_BLOB in = blob_of(plain);
    DATA_BLOB entropy = blob_of(label);
    DATA_BLOB out{};
    if (!calls_.protect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::unexpected(protection_error_text(GetLastError()));
    return take_output(out);
}

std::string_view DpapiSealer::sealed_start() const {
    std::lock_guard lock(start_mu_);
    if (!start_) {
        // What two blobs have in common up to the end of those fields; the master key's fields
        // behind them change with the key.
        auto one = seal("", "");
        auto two = seal("", "");
        if (!one || !two || one->size() < kStartSize || two->size() < kStartSize ||
            one->compare(0, kStartSize, *two, 0, kStartSize) != 0)
            return {};
        start_ = one->substr(0, kStartSize);
    }
    return *start_;
}

std::expected<std::string, std::string> DpapiSealer::open(std::string_view sealed, std::string_view label) const {
    if (sealed.size() > MAXDWORD || label.size() > MAXDWORD)
        return std::unexpected(std::string("input too large to open"));
    DATA_BLOB in = blob_of(sealed);
    DATA_BLOB entropy = blob_of(label);
    DATA_BLOB out{};
    if (!calls_.unprotect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::unexpected(protection_error_text(GetLastError()));
    return take_output(out);
}

const Sealer& user_sealer() {
    // Never destroyed: tasks still running while the process ends may use it.
    static const auto* sealer = new DpapiSealer();
    return *sealer;
}

}  // namespace velto::platform
