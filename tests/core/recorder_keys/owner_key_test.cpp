/*
 * Pins down how an owner key is made, read, fingerprinted and wiped. Random bytes become 32 hex
 * digits, from_hex turns that text back into 16 bytes, and the exchange secret, fingerprints and
 * refusal mark are derived from those bytes. Fixed expected values hold the derivations still,
 * because other data depends on them. The last two tests cover keys read from a store and the
 * zeroing of memory that held one.
 */
#include "core/recorder_keys/owner_key.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "tests/support/fixed_random.h"
#include "tests/support/memory_key_store.h"

namespace velto::core::recorder_keys {
namespace owner_key_test {

constexpr std::string_view kKey = "000102030405060708090a0b0c0d0e0f";

TEST(OwnerKey, MakesAKeyFromTheRandomSourceOnly) {
    test::FixedRandom random;
    const auto text = owner_key::generate_text(random).value();
    // The 16 bytes a0 to af from the fixed source come out as 32 lower-case digits, taken in a
    // single call. A failing source gives no key at all rather than a weaker one.
    EXPECT_EQ(text.view(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    EXPECT_EQ(random.calls, 1);
    random.fail = true;
    EXPECT_FALSE(owner_key::generate_text(random));
    // The system generator gives a well-formed key that differs from call to call.
    const auto a = owner_key::generate_text().value();
    const auto b = owner_key::generate_text().value();
    EXPECT_TRUE(owner_key::from_hex(a.view()));
    EXPECT_NE(a.view(), b.view());
}

TEST(OwnerKey, ReadsOnlyExactlyThirtyTwoHexDigitsInEitherCase) {
    const auto lower = owner_key::from_hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    const auto upper = owner_key::from_hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->bytes()[0], 0xa0);
    EXPECT_EQ(lower->bytes()[15], 0xaf);
    // The sign, newline, two-byte character and "g" cases are each 32 bytes long, so a length
    // check alone would let them through. The first two cases have 31 and 33 digits.
    for (std::string_view bad :
         {std::string_view("000102030405060708090a0b0c0d0e0"), std::string_view("000102030405060708090a0b0c0d0e0f0"),
          std::string_view("+00102030405060708090a0b0c0d0e0f"), std::string_view("000102030405060708090a0b0c0d0e0\n"),
          std::string_view("000102030405060708090a0b0c0d0e\xc3\xa9"),
          std::string_view("000102030405060708090a0b0c0d0e0g"), std::string_view("")})
        EXPECT_FALSE(owner_key::from_hex(bad)) << bad;
}

TEST(OwnerKey, DerivesTheSameFingerprintAndMarksEverywhere) {
    // Golden values: a changed salt, label or step changes them, and every recorder's files and
    // every fingerprint the service holds with them.
    EXPECT_EQ(base::hex_lower(owner_key::exchange_secret(kKey)->view()),
              "05dc3c03fd265433bde002bcf18c46c3cc255861a1f885e0ca07fe4a0e3b12b4");
    EXPECT_EQ(owner_key::fingerprint_text(kKey), "04ce009cc10c3df0");
    // Both spellings give one fingerprint, so it follows from the key's bytes and not from the
    // case of its text.
    EXPECT_EQ(owner_key::fingerprint_text("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"), "178e585de4529864");
    EXPECT_EQ(owner_key::fingerprint_text("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"), "178e585de4529864");
    // The short form is the first four digits of the full fingerprint 04263159fbf1b36e.
    EXPECT_EQ(owner_key::short_fingerprint(kKey), "0426");
    EXPECT_EQ(owner_key::refusal_mark(*owner_key::from_hex(kKey)), "07c4");
    EXPECT_EQ(owner_key::refusal_mark(*owner_key::from_hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF")), "846f");

    EXPECT_EQ(owner_key::fingerprint_of_text(platform::SecretText::copy(kKey)), "04ce009cc10c3df0");
    EXPECT_EQ(owner_key::fingerprint_of_text(platform::SecretText::copy("nope")), std::nullopt);
    EXPECT_FALSE(owner_key::exchange_secret("nope"));
    // A leading space is not trimmed: the text is refused like any other malformed key.
    EXPECT_FALSE(owner_key::fingerprint_bytes(" 000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(owner_key::short_fingerprint("00"), std::nullopt);
}

TEST(OwnerKey, ReadsAStoreItemAsAKeyUnreadableOrNotAKey) {
    test::MemoryKeyStore store;
    store.set("k2.item", "000102030405060708090A0B0C0D0E0F");
    store.set("k2.text", "not a key");
    EXPECT_EQ(owner_key::read_item(store, "k2.item").state, owner_key::ItemKey::State::Key);
    EXPECT_EQ(owner_key::read_item(store, "k2.item").key, *owner_key::from_hex(kKey));
    EXPECT_EQ(owner_key::read_item(store, "k2.text").state, owner_key::ItemKey::State::NotAKey);
    // A missing item and a failed read share the state Unreadable. NotAKey needs text that was
    // read but is malformed.
    EXPECT_EQ(owner_key::read_item(store, "k2.none").state, owner_key::ItemKey::State::Unreadable);
    store.fail_get = true;
    EXPECT_EQ(owner_key::read_item(store, "k2.item").state, owner_key::ItemKey::State::Unreadable);
}

TEST(OwnerKey, WipedBytesAndSecretTextsAreZeroedWhenDropped) {
    // Placement new into a raw buffer lets the bytes be looked at after the destructor has run.
    // Every byte of the object must then be zero.
    alignas(Wiped<16>) unsigned char storage[sizeof(Wiped<16>)];
    auto* key = new (storage) Wiped<16>(*owner_key::from_hex(kKey));
    key->~Wiped<16>();
    for (unsigned char c : storage) EXPECT_EQ(c, 0);

    platform::SecretText text = platform::SecretText::copy("00112233445566778899aabbccddeeff00112233");
    // The pointer and size are taken before the wipe, as the loop reads through them afterwards.
    // wipe() therefore has to overwrite the characters in place and keep the buffer allocated.
    const char* data = text.view().data();
    const std::size_t size = text.size();
    text.wipe();
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(data[i], '\0');
}

}  // namespace owner_key_test
}  // namespace velto::core::recorder_keys
