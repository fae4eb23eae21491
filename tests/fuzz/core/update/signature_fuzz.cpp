// The signature of a signed update description, checked against the update key: the input is the
// signature text's length (two bytes, little-endian), the signature text (base64 of a ".minisig"
// file) and the signed bytes. A signature that holds was made by the key (the seeds' one was, for
// their bytes), and its base64 reads back as text.
#include <cstdlib>

#include "core/update/signature.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace update = velto::core::update;

namespace {

// A key made for the seeds with the minisign tool; its secret half was not kept.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjg0Q0E3MTUzNjZBQ0U3MwpSV1J6em1vMkZhZE11RlVm"
    "Q0NLQTg3SWZ0eHFEcVNNOFl3M1VFdXdjZVI2bmtpZmlrNDZEYnBDdwo=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto rest = velto::fuzz::text_of(data + 2, size - 2);
    const std::size_t cut = std::min<std::size_t>(rest.size(), data[0] | (data[1] << 8));
    const auto signature = rest.substr(0, cut);
    const auto signed_bytes = rest.substr(cut);
    (void)update::decode_base64_text(signature);
    (void)update::verify_signature(kPublicKey, signed_bytes, signature);
    if (const auto comment = update::verify_signed(kPublicKey, signed_bytes, signature, "the fuzz input");
        comment && comment->find('\n') != std::string::npos)
        std::abort();
    // The key taken from the input, too: a key that does not read refuses everything.
    (void)update::verify_signature(signature, signed_bytes, kPublicKey);
    return 0;
}
