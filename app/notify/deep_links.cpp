/*
 * Reads the link behind the still-recording buttons and makes random ids, keeping no state. Both
 * functions give ids in lower-case hexadecimal, so they can be compared byte for byte. Bad input
 * or a failed random source yields nothing.
 */
#include "app/notify/deep_links.h"

#include <vector>

#include "core/base/ascii.h"

namespace velto::app::notify {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The bare prefix gives Open, and "/END/0AF" after it gives End with "0af". "/end" alone gives
// nothing, since an action needs an id.
std::optional<StillRecordingLink> parse_still_recording(std::string_view link) {
    while (link.ends_with('/')) link.remove_suffix(1);
    const std::size_t n = kStillRecordingPrefix.size();
    if (link.size() < n || !core::base::equals_ignore_ascii_case(link.substr(0, n), kStillRecordingPrefix))
        return std::nullopt;
    if (link.size() == n) return StillRecordingLink::Open();
    // Without this, a longer word that merely begins with the prefix would be read as the link.
    if (link[n] != '/') return std::nullopt;
    const std::string_view rest = link.substr(n + 1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view action = rest.substr(0, slash);
    const std::string_view id = rest.substr(slash + 1);
    if (id.empty()) return std::nullopt;
    std::string lowered;
    for (char c : id) {
        // Also turns away a further "/" and whatever follows it, as the id runs to the end of the
        // link.
        if (!is_hex(c)) return std::nullopt;
        lowered.push_back(core::base::ascii_lower(c));
    }
    if (core::base::equals_ignore_ascii_case(action, "keep-going"))
        return StillRecordingLink::KeepGoing(std::move(lowered));
    if (core::base::equals_ignore_ascii_case(action, "end")) return StillRecordingLink::End(std::move(lowered));
    return std::nullopt;
}

std::optional<std::string> random_hex_id(std::size_t n, platform::RandomSource& random) {
    if (n == 0) return std::string();
    std::vector<std::byte> bytes(n);
    if (!random.fill(bytes)) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 15]);
    }
    return out;
}

}  // namespace velto::app::notify
