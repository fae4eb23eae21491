#include "core/update/signature.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "tests/support/minisign_key.h"

namespace velto::core::update {
namespace {

using test::MinisignKey;

std::string second_line(const std::string& text) {
    const auto a = text.find('\n');
    return text.substr(a + 1, text.find('\n', a + 1) - a - 1);
}

TEST(SignatureTest, AcceptsPrehashedAndLegacySignaturesWithEitherKeyForm) {
    MinisignKey key;
    const std::string bytes = "{\"modelVersion\": 2}";
    for (bool legacy : {false, true}) {
        const auto sig = key.sign(bytes, legacy);
        EXPECT_TRUE(verify_signature(key.public_key(), bytes, sig)) << legacy;
        // The base64 line alone is a key too.
        EXPECT_TRUE(verify_signature(second_line(key.public_key()), bytes, sig)) << legacy;
    }
}

TEST(SignatureTest, RefusesWhatDoesNotHold) {
    MinisignKey key, other;
    const std::string bytes = "model description";
    const auto sig = key.sign(bytes);
    std::string comment_changed = sig;
    comment_changed.replace(comment_changed.find("signed for a test"), 6, "SIGNED");

    struct Case {
        std::string name, key, bytes, sig, text;
    } cases[] = {
        {"empty key", "  \n", bytes, sig, "no public key in this build"},
        {"garbage key", "not a key", bytes, sig, "the public key cannot be read"},
        {"other key", other.public_key(), bytes, sig, "the signature was made with another key"},
        {"changed bytes", key.public_key(), bytes + " ", sig, "the signature does not match the signed bytes"},
        {"changed trusted comment", key.public_key(), bytes, comment_changed,
         "the trusted comment's signature does not match"},
        {"not a signature", key.public_key(), bytes, "hello", "the signature cannot be read"},
        {"empty signature", key.public_key(), bytes, "", "the signature cannot be read"},
    };
    for (const auto& c : cases) {
        const auto r = verify_signature(c.key, c.bytes, c.sig);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, UpdateError::Kind::Signature) << c.name;
        EXPECT_EQ(r.error().text, c.text) << c.name;
    }
    // The key id is right but the key bytes are not: the signature cannot hold.
    auto raw = *core::base::base64_decode(second_line(key.public_key()));
    raw[20] ^= 1;
    EXPECT_FALSE(verify_signature(core::base::base64_encode(raw), bytes, sig));
}

TEST(UpdateErrorTest, DisplayIsPrefixAndText) {
    EXPECT_EQ(UpdateError::disk("model.bin: gone").display(), "disk: model.bin: gone");
    EXPECT_EQ(UpdateError::not_accepted("x").display(), "not accepted: x");
    EXPECT_EQ(UpdateError::feed("x").display(), "update feed: x");
    EXPECT_EQ(UpdateError::network("x").display(), "network: x");
    EXPECT_EQ(UpdateError::signature("x").display(), "signature: x");
}

}  // namespace
}  // namespace velto::core::update
