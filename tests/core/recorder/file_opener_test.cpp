// The recorder's sealed files: what the writer seals opens whole; cut copies open as far as they
// go; every rule of the header, the key choice, the key wrap, the chunks and the closing record is
// held to, with files changed byte by byte.
#include "core/recorder/file_opener.h"

#include <gtest/gtest.h>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/recorder/kaf1_writer.h"

namespace velto::core::recorder::file_opener_test {
namespace {

// The owner's key is 32 hex digits of text, while the file key below is 16 raw bytes.
const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kOtherKey = "ffeeddccbbaa99887766554433221100";
const std::string kFileKey(16, '\x11');  // what the fixed random source gives

// Every random byte is 0x11, so the file key and the nonce prefix are known.
class FixedRandom final : public platform::RandomSource {
public:
    // Knowing these bytes lets the helpers below seal chunks and closing records by hand under
    // kFileKey, without unwrapping it from the header first.
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        for (auto& b : out) b = std::byte{0x11};
        return {};
    }
};

// Writes v as n bytes, highest byte first: be(258, 4) shifts by 24, 16, 8 and 0 and gives 00 00 01
// 02.
std::string be(std::uint64_t v, int n) {
    std::string out;
    for (int s = (n - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
    return out;
}

// The pattern repeats every 253 bytes, which does not divide the chunk size of 8,192. Chunk 1
// therefore starts 96 bytes into the pattern, and chunks put in the wrong order would not compare
// equal.
std::string audio_of(std::size_t n) {
    std::string a(n, '\0');
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<char>(i * 31 % 253);
    return a;
}

// The exponent gives the chunk size as a power of two: 13 means 8,192 bytes and 16 means 65,536.
// With closing false the file ends after its last chunk, without a closing record.
std::string seal(std::string_view audio, std::uint8_t exponent = 13, bool closing = true) {
    FixedRandom random;
    auto file = kaf1_writer::seal(audio, kKey, {exponent, closing}, random);
    EXPECT_TRUE(file.has_value());
    return *file;
}

std::string digest(std::string_view header) {
    const auto d = base::sha256(header.substr(0, kKaf1HeaderSize));
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// One chunk record sealed by hand under the known file key.
std::string chunk_record(std::string_view header, std::uint32_t i, std::string_view plain, bool last) {
    // The nonce is 12 bytes: the 8-byte prefix kept at offset 33 of the header and the chunk's
    // number. Numbering the chunks keeps nonces apart under one file key.
    const std::string nonce = std::string(header.substr(33, 8)) + be(i, 4);
    // The tag also covers the header's digest, the chunk's number and the last-chunk flag, so a
    // changed header, a moved chunk or a wrong flag makes the chunk fail to open.
    const std::string aad = digest(header) + be(i, 4) + (last ? '\x01' : '\x00');
    return be(plain.size(), 4) + *base::aes_128_ccm_seal(kFileKey, nonce, aad, plain);
}

// 0xFFFFFFFF stands where a chunk has its length and its number, which marks this record as the
// closing one. Count and total lie in the clear but are covered by the tag. The record is 4 + 12 +
// 16 = 32 bytes long.
std::string closing_record(std::string_view header, std::uint32_t count, std::uint64_t total) {
    const std::string nonce = std::string(header.substr(33, 8)) + be(0xFFFFFFFF, 4);
    const std::string record = be(count, 4) + be(total, 8);
    return be(0xFFFFFFFF, 4) + record +
           *base::aes_128_ccm_seal(kFileKey, nonce, digest(header) + be(0xFFFFFFFF, 4) + record, "");
}

OpenError damaged(OpenError::Cause cause, std::uint32_t chunk = 0) {
    return OpenError{OpenError::Kind::Damaged, cause, chunk};
}

TEST(FileOpener, WhatTheWriterSealsOpensWhole) {
    // No audio, part of a chunk, exactly one full chunk, and three full chunks with 17 bytes over.
    for (std::size_t n : {std::size_t{0}, std::size_t{40}, std::size_t{8192}, std::size_t{3 * 8192 + 17}}) {
        const auto audio = audio_of(n);
        const auto opened = file_opener::decrypt(seal(audio), {kKey});
        ASSERT_TRUE(opened.has_value()) << n;
        EXPECT_EQ(opened->audio, audio);
        EXPECT_TRUE(opened->complete);
    }
    // The system's random source and a larger chunk size.
    const auto audio = audio_of(70'000);
    const auto file = kaf1_writer::seal(audio, kKey, {16, true});
    ASSERT_TRUE(file.has_value());
    // Sealed under the lower-case key and opened with the same digits in upper case, so the case
    // of the hex digits does not matter.
    const auto opened = file_opener::decrypt(*file, {"00112233445566778899AABBCCDDEEFF"});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->audio, audio);
}

TEST(FileOpener, ACutCopyOpensAsFarAsItGoes) {
    const auto audio = audio_of(2 * 8192 + 500);
    const auto file = seal(audio);
    // The cuts leave 31, 5 and 4 of the closing record's 32 bytes, down to its marker alone. Every
    // chunk is still whole, so all the audio opens, but the copy is not called complete.
    for (std::size_t cut : {1, 27, 28}) {
        const auto opened = file_opener::decrypt(file.substr(0, file.size() - cut), {kKey});
        ASSERT_TRUE(opened.has_value()) << cut;
        EXPECT_EQ(opened->audio, audio) << cut;
        EXPECT_FALSE(opened->complete);
    }
    // Cut inside the last chunk: the chunks before it.
    const auto inside = file_opener::decrypt(file.substr(0, file.size() - 32 - 100), {kKey});
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->audio, audio.substr(0, 2 * 8192));
    EXPECT_FALSE(inside->complete);
    // The header alone; a file whose writer never closed it.
    const auto bare = file_opener::decrypt(file.substr(0, kKaf1HeaderSize), {kKey});
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->audio.empty());
    EXPECT_FALSE(bare->complete);
    const auto open_ended = file_opener::decrypt(seal(audio, 13, false), {kKey});
    ASSERT_TRUE(open_ended.has_value());
    EXPECT_EQ(open_ended->audio, audio);
    EXPECT_FALSE(open_ended->complete);
}

TEST(FileOpener, TheKeysGiven) {
    const auto file = seal(audio_of(100));
    const OpenError no_key{OpenError::Kind::NoUsableKey};
    EXPECT_EQ(file_opener::decrypt(file, {kKey.substr(0, 31)}).error(), no_key);
    EXPECT_EQ(file_opener::decrypt(file, {kKey.substr(0, 31) + "g"}).error(), no_key);
    EXPECT_EQ(file_opener::decrypt(file, {"", ""}).error(), no_key);
    EXPECT_EQ(no_key.text(), "the file could not be opened");
    // A well-formed key that does not fit gets WrongKey, which is told apart from having no key of
    // the right form.
    EXPECT_EQ(file_opener::decrypt(file, {kOtherKey}).error(), OpenError{OpenError::Kind::WrongKey});
    EXPECT_EQ(OpenError{OpenError::Kind::WrongKey}.text(), "the stored key is not the one this file was made under");
    // The fitting key need not come first: the ones before it are passed over.
    EXPECT_TRUE(file_opener::decrypt(file, {kOtherKey, "00112233445566778899AABBCCDDEEFF", kKey}).has_value());
    // The form is tested before the file: no key, whatever the file holds.
    EXPECT_EQ(file_opener::decrypt("not a recording", {"xyz"}).error(), no_key);
}

TEST(FileOpener, HeaderRules) {
    const auto file = seal(audio_of(100));
    const OpenError not_kaf1{OpenError::Kind::NotKaf1};
    EXPECT_EQ(not_kaf1.text(), "the file is not an encrypted (KAF1) recording");
    EXPECT_EQ(file_opener::decrypt(file.substr(0, 137), {kKey}).error(), not_kaf1);
    // Each pair is an offset and a value that breaks one header rule. At offset 60, 12 and 17 lie
    // just outside the exponents 13 to 16, the same two values the writer refuses.
    const std::vector<std::pair<std::size_t, char>> breaks = {{0, 'X'}, {4, 1},   {5, 2},  {6, 1},  {8, '\x8B'},
                                                              {60, 12}, {60, 17}, {61, 0}, {63, 1}, {65, 1}};
    for (const auto& [at, value] : breaks) {
        auto changed = file;
        changed[at] = value;
        EXPECT_EQ(file_opener::decrypt(changed, {kKey}).error(), not_kaf1) << at;
    }
    // check_header needs the first 66 bytes, whereas decrypt above turns down even 137 as less
    // than a whole header.
    EXPECT_TRUE(file_opener::check_header(file.substr(0, 66)));
    EXPECT_FALSE(file_opener::check_header(file.substr(0, 65)));
}

TEST(FileOpener, DamageIsFoundWhereItIs) {
    const auto audio = audio_of(3 * 8192);
    const auto file = seal(audio);
    const auto header = file.substr(0, kKaf1HeaderSize);
    // The length field, a full chunk and its tag: 8,212 bytes. The audio is exactly three chunks
    // long, so body can cut out any of the three records by this size.
    const std::size_t record = 4 + 8192 + 16;
    struct Case {
        std::string what;
        std::string file;
        OpenError error;
    };
    auto flip = [&](std::size_t at) {
        auto f = file;
        f[at] = static_cast<char>(f[at] ^ 0x01);
        return f;
    };
    const auto body = [&](std::uint32_t i) { return file.substr(kKaf1HeaderSize + i * record, record); };
    // The two header bytes "not read" break no header rule, but they change the digest under each
    // tag, so chunk 0 is the first to fail. A chunk 1 flagged as last opens by itself; the error
    // names chunk 2, which should not follow it.
    const std::vector<Case> cases = {
        {"wrapped key", flip(120), damaged(OpenError::Cause::KeyUnwrap)},
        {"file id", flip(20), damaged(OpenError::Cause::KeyUnwrap)},
        {"a header byte not read", flip(12), damaged(OpenError::Cause::Chunk, 0)},
        {"another header byte not read", flip(50), damaged(OpenError::Cause::Chunk, 0)},
        {"a byte of chunk 1", flip(kKaf1HeaderSize + record + 100), damaged(OpenError::Cause::Chunk, 1)},
        {"chunk 1 sealed as last",
         header + body(0) + chunk_record(header, 1, audio.substr(8192, 8192), true) + body(2) +
             closing_record(header, 3, audio.size()),
         damaged(OpenError::Cause::Chunk, 2)},
        {"count off", header + body(0) + body(1) + body(2) + closing_record(header, 2, audio.size()),
         damaged(OpenError::Cause::Closing)},
        {"total off", header + body(0) + body(1) + body(2) + closing_record(header, 3, audio.size() + 1),
         damaged(OpenError::Cause::Closing)},
        {"a byte after the closing record", file + "x", damaged(OpenError::Cause::Closing)},
        {"the closing tag", flip(file.size() - 1), damaged(OpenError::Cause::Closing)},
    };
    for (const auto& c : cases) {
        const auto opened = file_opener::decrypt(c.file, {kKey});
        ASSERT_FALSE(opened.has_value()) << c.what;
        EXPECT_EQ(opened.error(), c.error) << c.what;
        EXPECT_EQ(opened.error().text(), "the copy is damaged; fetch it again");
    }
    // A chunk longer than the chunk size, at exponent 16.
    const auto big = seal(audio_of(10), 16);
    const auto big_header = big.substr(0, kKaf1HeaderSize);
    // One byte over the 65,536 allowed. The filler supplies all the bytes that length announces,
    // so the file cannot pass for a cut copy.
    const auto too_long = big_header + be(65'537, 4) + std::string(65'537 + 16, '\0');
    EXPECT_EQ(file_opener::decrypt(too_long, {kKey}).error(), damaged(OpenError::Cause::Chunk, 0));
    // A chunk of no bytes opens to nothing and counts as a chunk.
    const auto empty_chunk = header + chunk_record(header, 0, "", false) + chunk_record(header, 1, "abc", true) +
                             closing_record(header, 2, 3);
    const auto opened = file_opener::decrypt(empty_chunk, {kKey});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->audio, "abc");
    EXPECT_TRUE(opened->complete);
}

TEST(FileOpener, UnwrapNeedsTheOwnersKey) {
    const auto file = seal(audio_of(10));
    const auto key = file_opener::unwrap_file_key(kKey, file.substr(0, kKaf1HeaderSize));
    ASSERT_TRUE(key.has_value());
    // The 16 raw bytes from FixedRandom come back, which also confirms the key that the
    // hand-sealed records above rely on.
    EXPECT_EQ(std::string(key->view()), kFileKey);
    EXPECT_FALSE(file_opener::unwrap_file_key(kOtherKey, file.substr(0, kKaf1HeaderSize)).has_value());
    EXPECT_FALSE(file_opener::unwrap_file_key(kKey, file.substr(0, 137)).has_value());
}

TEST(Kaf1Writer, RefusesWhatItCannotSeal) {
    EXPECT_FALSE(kaf1_writer::seal("x", "not a key").has_value());
    // 12 and 17 are the nearest exponents outside the range; 13 and 16 are both sealed in the
    // tests above.
    EXPECT_FALSE(kaf1_writer::seal("x", kKey, {12, true}).has_value());
    EXPECT_FALSE(kaf1_writer::seal("x", kKey, {17, true}).has_value());
}

}  // namespace
}  // namespace velto::core::recorder::file_opener_test
