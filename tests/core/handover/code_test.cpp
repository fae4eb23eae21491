#include "core/handover/code.h"

#include <gtest/gtest.h>

#include "core/crash/scrub_text.h"
#include "core/handover/labels.h"
#include "tests/support/fixed_random.h"

namespace velto::core::handover {
namespace code_test {

std::string code_for_link(std::string_view link_id) {
    test::FixedRandom random;
    random.advance = true;
    auto request = receive::new_request_keys(link_id, random);
    EXPECT_TRUE(request.has_value());
    return request ? receive::handover_code(**request) : std::string();
}

// A code text of the given decoded bytes.
std::string code_of_bytes(const std::string& bytes) { return std::string(kCodePrefix) + code::base64url_encode(bytes); }

std::string valid_payload(std::string link_id = "link-1") {
    std::string bytes(1, '\1');
    bytes += std::string(16, '\x11');
    bytes += std::string(32, '\x09');  // a canonical public key
    bytes += std::string(32, '\x22');
    return bytes + link_id;
}

TEST(HandoverCodeTest, ACodeReadsBackToTheRequestThatMadeIt) {
    test::FixedRandom random;
    random.advance = true;
    auto request = receive::new_request_keys("Ab-9_x", random);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(random.calls, 3);  // secret, check key, reveal value
    const std::string text = receive::handover_code(**request);
    auto parsed = code::parse(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->link_id, "Ab-9_x");
    EXPECT_EQ(parsed->code_secret.bytes(), (*request)->code_secret.bytes());
    EXPECT_EQ(parsed->receiver_key, (*request)->receiver_key);
    EXPECT_EQ(parsed->commitment, (*request)->commitment);
    // Nothing secret of the receiving PC travels in the code.
    EXPECT_EQ(text.find(code::base64url_encode((*request)->secret.view())), std::string::npos);

    // The code and its link never reach the log.
    EXPECT_EQ(crash::scrub_text("code " + text + " link Ab-9_x").str(), "code [removed] link Ab-9_x");
    const std::string long_link = "a-link-of-the-relay-0123456789";
    const std::string long_text = code_for_link(long_link);
    EXPECT_EQ(crash::scrub_text("/links/" + long_link + "/reveal " + long_text).str(),
              "/links/[removed]/reveal [removed]");

    EXPECT_EQ(code_for_link(std::string(64, 'z')).size(), 211u);
    EXPECT_EQ(code_for_link("a").size(), 127u);
}

TEST(HandoverCodeTest, LinkIdsThatCannotTravelAreRefusedBeforeAnyRandomDraw) {
    for (const std::string& link : {std::string(65, 'z'), std::string(), std::string("a b"), std::string("a\x7f")}) {
        test::FixedRandom random;
        EXPECT_EQ(receive::new_request_keys(link, random).error(), receive::RequestError::TextRefused) << link;
        EXPECT_EQ(random.calls, 0);
    }
    test::FixedRandom failing;
    failing.fail = true;
    EXPECT_EQ(receive::new_request_keys("ok", failing).error(), receive::RequestError::NoRandom);
}

TEST(HandoverCodeTest, BytesBecomeTextOnlyWhenTheyAreUtf8AndComeBackOtherwise) {
    EXPECT_EQ(receive::text_from_bytes("relay-7\xc3\xa9").value(), "relay-7\xc3\xa9");
    for (const std::string bad : {"\xc3", "a\xff", "\xed\xa0\x80"})
        EXPECT_EQ(receive::text_from_bytes(bad).error().bytes, bad);
}

TEST(HandoverCodeTest, OnlyTheOneCanonicalTextOfACodeIsAccepted) {
    const std::string good = code_of_bytes(valid_payload());
    ASSERT_TRUE(code::parse(good).has_value());
    std::string upper_prefix = good;
    for (std::size_t i = 0; i < 14; ++i) upper_prefix[i] = static_cast<char>(std::toupper(upper_prefix[i]));
    std::string version_2 = good;
    version_2[15] = '2';
    std::string spare_bits = code_of_bytes(valid_payload("ab"));  // 83 bytes: the last character has spare bits
    spare_bits.back() = spare_bits.back() == 'A' ? 'B' : static_cast<char>(spare_bits.back() + 1);
    std::string key_top_bit = valid_payload();
    key_top_bit[17 + 31] = '\x80';
    std::string p_minus_19 = valid_payload();  // 2^255 - 19
    p_minus_19.replace(17, 32, "\xED" + std::string(30, '\xFF') + "\x7F");
    std::string p_minus_20 = valid_payload();
    p_minus_20.replace(17, 32, "\xEC" + std::string(30, '\xFF') + "\x7F");
    std::string payload_v2 = valid_payload();
    payload_v2[0] = 2;
    struct Case {
        std::string what, text;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"the prefix alone", std::string(kCodePrefix), false},
        {"the prefix in upper case", upper_prefix, false},
        {"version digit 2", version_2, false},
        {"padding", code_of_bytes(valid_payload("ab")) + "=", false},
        {"a tail of 4n+1 characters", good + "A", false},
        {"standard alphabet", std::string(kCodePrefix) + "+" + good.substr(18), false},
        {"a slash", std::string(kCodePrefix) + "/" + good.substr(18), false},
        {"white space around", " " + good + "\n", false},
        {"non-zero spare bits", spare_bits, false},
        {"payload version 2", code_of_bytes(payload_v2), false},
        {"no link id (81 bytes)", code_of_bytes(valid_payload("")), false},
        {"a 65-byte link id", code_of_bytes(valid_payload(std::string(65, 'x'))), false},
        {"a 64-byte link id", code_of_bytes(valid_payload(std::string(64, 'x'))), true},
        {"a link id with a space", code_of_bytes(valid_payload("a b")), false},
        {"a link id with 0x7F", code_of_bytes(valid_payload("a\x7f")), false},
        {"key with its top bit", code_of_bytes(key_top_bit), false},
        {"key 2^255-19", code_of_bytes(p_minus_19), false},
        {"key 2^255-20", code_of_bytes(p_minus_20), true},
    };
    for (const auto& c : cases) EXPECT_EQ(code::parse(c.text).has_value(), c.accepted) << c.what;
    // A code read and written again is the same text.
    auto parsed = code::parse(good);
    HandoverRequest again;
    again.link_id = parsed->link_id;
    again.code_secret = parsed->code_secret;
    again.receiver_key = parsed->receiver_key;
    again.commitment = parsed->commitment;
    EXPECT_EQ(receive::handover_code(again), good);
}

TEST(HandoverCodeTest, TheEndingCountsCharactersNotBytes) {
    EXPECT_EQ(code::last_four_chars("ab"), "ab");
    EXPECT_EQ(code::last_four_chars("abcdef"), "cdef");
    EXPECT_EQ(code::last_four_chars("x\xc3\xa9y\xe2\x82\xacz"), "\xc3\xa9y\xe2\x82\xacz");
}

}  // namespace code_test
}  // namespace velto::core::handover
