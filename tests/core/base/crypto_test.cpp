/*
 * Checks the cryptographic helpers against published test vectors, then feeds them altered,
 * wrongly sized or out-of-range input and expects a refusal. Vectors are written as hex: unhex and
 * key32 turn them into the bytes or fixed arrays that the functions take, and hex_lower turns
 * results back for comparison. A sealed text is the ciphertext followed by its tag, which is why
 * sealing an empty text gives the tag alone. The tests share these small builders but no state.
 */
#include "core/base/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velto::core::base {
namespace {

// value() throws on an odd length or a bad digit, so a mistyped vector fails its test instead of
// giving other bytes.
std::string unhex(std::string_view hex) { return hex_decode(hex).value(); }

// The hex must hold no more than the key's 32 bytes, 64 digits, because the copy runs to the end
// of the input; a shorter one leaves zeros at the tail.
X25519Key key32(std::string_view hex) {
    const std::string bytes = unhex(hex);
    X25519Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The end is left out: range_bytes(0x40, 0x50) gives the 16 bytes 0x40 to 0x4f.
std::string range_bytes(int from, int to) {
    std::string s;
    for (int c = from; c < to; ++c) s.push_back(static_cast<char>(c));
    return s;
}

// RFC 7748, section 6.1.
TEST(Crypto, X25519MatchesThePublishedExchange) {
    const auto alice = key32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = key32("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alice_pub = x25519_public(alice).value();
    const auto bob_pub = x25519_public(bob).value();
    EXPECT_EQ(hex_lower(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex_lower(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side joins its own private key with the other's public one, and both must reach the
    // same secret.
    EXPECT_EQ(hex_lower(x25519_shared(alice, bob_pub).value()), shared);
    EXPECT_EQ(hex_lower(x25519_shared(bob, alice_pub).value()), shared);

    // A public key of small order (zero, one) gives the all-zero secret: refused.
    EXPECT_FALSE(x25519_shared(alice, X25519Key{}));
    // X25519 reads its numbers little-endian, so setting the first byte makes the value one.
    X25519Key one{};
    one[0] = 1;
    EXPECT_FALSE(x25519_shared(alice, one));
}

// RFC 5869, test cases 1 and 3.
TEST(Crypto, HkdfMatchesThePublishedCases) {
    const std::string ikm(22, '\x0b');
    // 42 bytes need two rounds of SHA-256 output: 32 from the first and 10 from the second.
    EXPECT_EQ(
        hex_lower(hkdf_sha256(ikm, unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42).value()),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(hex_lower(hkdf_sha256(ikm, "", "", 42).value()),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    EXPECT_FALSE(hkdf_sha256(ikm, "", "", 0));
    // HKDF numbers its blocks in one byte, so 255 blocks of 32 bytes, 8160 in all, are the most it
    // can give.
    EXPECT_FALSE(hkdf_sha256(ikm, "", "", 255 * 32 + 1));
}

// RFC 4231, test cases 1 and 2.
TEST(Crypto, HmacMatchesThePublishedCases) {
    EXPECT_EQ(hex_lower(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex_lower(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// RFC 8439, section 2.5.2; the same tag whether the text arrives whole or in pieces, and another
// for a text that differs in one byte.
TEST(Crypto, Poly1305MatchesThePublishedCaseInAnyPieces) {
    const auto key = key32("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const std::string text = "Cryptographic Forum Research Group";
    // The text is 34 bytes long. Pieces of 16 end on Poly1305's block borders and leave 2 bytes
    // over; pieces of 5 straddle the borders, so a part block has to be kept between updates.
    for (const std::size_t piece : {text.size(), std::size_t{1}, std::size_t{16}, std::size_t{5}}) {
        Poly1305 mac(key);
        for (std::size_t at = 0; at < text.size(); at += piece) mac.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hex_lower(mac.finish()), "a8061dc1305136c6c22b8baf0c0127a9") << piece;
    }
    Poly1305 other(key);
    // The last letter goes from p (0x70) to q (0x71), a change of one bit.
    other.update("Cryptographic Forum Research Grouq");
    EXPECT_NE(hex_lower(other.finish()), "a8061dc1305136c6c22b8baf0c0127a9");
}

// The published AES-256-GCM test vectors 13, 14 and 16.
TEST(Crypto, GcmMatchesThePublishedCasesAndRefusesAnyChange) {
    const std::string zero_key(32, '\0');
    const std::string zero_nonce(12, '\0');
    EXPECT_EQ(hex_lower(aes_256_gcm_seal(zero_key, zero_nonce, "", "").value()), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_EQ(aes_256_gcm_open(zero_key, zero_nonce, "", unhex("530f8afbc74536b9a963b4f1c4cb738b")).value(), "");
    // The first 16 bytes of the result are ciphertext, the last 16 the tag.
    EXPECT_EQ(hex_lower(aes_256_gcm_seal(zero_key, zero_nonce, "", std::string(16, '\0')).value()),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

    const std::string key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const std::string nonce = unhex("cafebabefacedbaddecaf888");
    const std::string aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const std::string plain = unhex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
        "57"
        "ba637b39");
    const std::string sealed = aes_256_gcm_seal(key, nonce, aad, plain).value();
    EXPECT_EQ(
        hex_lower(sealed),
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
        "0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b");
    EXPECT_EQ(aes_256_gcm_open(key, nonce, aad, sealed).value(), plain);

    std::string flipped = sealed;
    // This bit lies in the ciphertext. The tag covers it, so opening fails instead of returning
    // altered text.
    flipped[3] ^= 1;
    EXPECT_FALSE(aes_256_gcm_open(key, nonce, aad, flipped));
    // The additional data is not carried in the sealed text but is covered by the tag, so the
    // opener must supply the same bytes.
    EXPECT_FALSE(aes_256_gcm_open(key, nonce, aad + "x", sealed));
    EXPECT_FALSE(aes_256_gcm_open(key, zero_nonce, aad, sealed));
    // 15 bytes are too few to hold even the 16-byte tag.
    EXPECT_FALSE(aes_256_gcm_open(key, nonce, aad, sealed.substr(0, 15)));
    // One byte short each: a 31-byte key, then an 11-byte nonce.
    EXPECT_FALSE(aes_256_gcm_seal(key.substr(1), nonce, "", "x"));
    EXPECT_FALSE(aes_256_gcm_seal(key, nonce.substr(1), "", "x"));
}

// NIST SP 800-38C, example 3 (12-byte nonce, 8-byte tag); our formats use the 16-byte tag.
TEST(Crypto, CcmMatchesThePublishedExampleAndSealsAnEmptyTextToItsTag) {
    const std::string key = range_bytes(0x40, 0x50);
    const std::string nonce = range_bytes(0x10, 0x1c);
    const std::string aad = range_bytes(0x00, 0x14);
    const std::string plain = range_bytes(0x20, 0x38);
    // The last argument is the tag length: 24 bytes of text and 8 of tag make 32. CCM works that
    // length into the tag, so opening has to name the same one.
    const std::string sealed = aes_128_ccm_seal(key, nonce, aad, plain, 8).value();
    EXPECT_EQ(hex_lower(sealed), "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951");
    EXPECT_EQ(aes_128_ccm_open(key, nonce, aad, sealed, 8).value(), plain);

    const std::string tag_only = aes_128_ccm_seal(key, nonce, "", "").value();
    EXPECT_EQ(hex_lower(tag_only), "538f76630f36a98a2f502d9b23d86343");
    EXPECT_EQ(aes_128_ccm_open(key, nonce, "", tag_only).value(), "");

    const std::string full = aes_128_ccm_seal(key, nonce, aad, plain).value();
    // 24 + 16 = 40 bytes, so the positions flipped below, 0 and 39, fall in the ciphertext and in
    // the tag.
    ASSERT_EQ(full.size(), plain.size() + 16);
    EXPECT_EQ(aes_128_ccm_open(key, nonce, aad, full).value(), plain);
    for (std::size_t at : {std::size_t{0}, full.size() - 1}) {
        std::string flipped = full;
        flipped[at] ^= 0x80;
        EXPECT_FALSE(aes_128_ccm_open(key, nonce, aad, flipped)) << at;
    }
    std::string bad_tag = tag_only;
    bad_tag[0] ^= 1;
    EXPECT_FALSE(aes_128_ccm_open(key, nonce, "", bad_tag));
    EXPECT_FALSE(aes_128_ccm_open(key, nonce, "x", tag_only));
    // CCM has only even tag lengths from 4 to 16.
    EXPECT_FALSE(aes_128_ccm_seal(key, nonce, "", "x", 5));
}

TEST(Crypto, ComparesInConstantTimeAndWipesWholeBuffers) {
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));

    std::string secret(100, 'k');
    // Shrinking leaves old bytes in the buffer beyond the new end, where a wipe of size() bytes
    // would miss them.
    secret.resize(10);
    // Noted before the wipe, because cleanse empties the string and the check covers the whole
    // capacity.
    const char* data = secret.data();
    const std::size_t capacity = secret.capacity();
    cleanse(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_TRUE(std::all_of(data, data + capacity, [](char c) { return c == '\0'; }));
}

}  // namespace
}  // namespace velto::core::base
