/*
 * Checks SHA-256 digests, both base64 alphabets and hex decoding against known results and
 * malformed input.
 */
#include "core/base/encoding.h"

#include <gtest/gtest.h>

namespace velto::core::base {
namespace {

TEST(Encoding, Sha256KnownAnswer) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Encoding, Base64RoundTripsInBothAlphabets) {
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // string after two bytes.
    const std::string bytes("\xfb\xff\x00\x01\x02", 5);
    EXPECT_EQ(base64_encode(bytes), "+/8AAQI=");
    EXPECT_EQ(base64_encode(bytes, Base64Alphabet::Url, Base64Padding::Without), "-_8AAQI");
    EXPECT_EQ(base64_decode("+/8AAQI=").value(), bytes);
    EXPECT_EQ(base64_decode("-_8AAQI", Base64Alphabet::Url).value(), bytes);
    // With no alphabet named, the standard one applies, in which - and _ are no digits.
    EXPECT_FALSE(base64_decode("-_8AAQI"));
    EXPECT_FALSE(base64_decode("ab$d"));
    EXPECT_FALSE(base64_decode("a"));
    EXPECT_EQ(base64_decode("").value(), "");
}

TEST(Encoding, HexDecodeRefusesBadDigits) {
    EXPECT_EQ(hex_decode("00ff").value(), std::string("\x00\xff", 2));
    EXPECT_FALSE(hex_decode("0g"));
    EXPECT_FALSE(hex_decode("abc"));
}

}  // namespace
}  // namespace velto::core::base
