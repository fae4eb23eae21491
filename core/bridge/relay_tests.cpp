/*
 * Recognises the two sign-out paths however they are encoded, and picks the answers that go to the
 * page as a stream; both tests look only at their arguments.
 */
#include "core/bridge/relay_tests.h"

#include "core/base/ascii.h"
#include "core/base/url.h"

namespace velto::core::bridge {
namespace {

constexpr std::uint64_t kWholeAnswerLimit = 1'048'576;

}  // namespace

bool is_sign_out_path(std::string_view path) {
    // Decoding comes before the slashes are cut, so a final "%2F" is dropped just like a plain
    // '/'.
    std::string decoded = base::ascii_lower(base::percent_decode(path));
    while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
    return decoded == "/v1/auth/web-session/sign-out" || decoded == "/v1/me/sessions/current/sign-out";
}

bool should_stream_answer(std::uint16_t status, const HeaderList& headers, KnownLength length) {
    std::string media;
    for (const auto& [name, value] : headers) {
        if (name != "content-type") continue;
        std::string lowered = base::ascii_lower(value);
        lowered = lowered.substr(0, lowered.find(';'));
        media = std::string(base::trim_ascii(lowered));
        break;
    }
    // An answer without a content type is read whole, whatever its length or status.
    if (media.empty() || media.starts_with("text/")) return false;
    if (media.ends_with("json") || media.ends_with("/xml") || media.ends_with("+xml")) return false;
    if (status < 200 || status > 299) return false;
    return !(length.bytes && *length.bytes <= kWholeAnswerLimit);
}

}  // namespace velto::core::bridge
