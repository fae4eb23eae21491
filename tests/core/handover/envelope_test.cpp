#include "core/handover/envelope.h"

#include <gtest/gtest.h>

#include "core/recorder_keys/owner_key.h"
#include "tests/support/fixed_random.h"

namespace velto::core::handover {
namespace envelope_test {

// A receiving PC's request and the code the giving PC reads from it.
struct Receiver {
    std::unique_ptr<HandoverRequest> request;
    code::HandoverCode code;
};
Receiver receiver(std::string link = "link-1") {
    test::FixedRandom random;
    random.advance = true;
    auto request = receive::new_request_keys(link, random);
    auto code = code::parse(receive::handover_code(**request));
    return {std::move(*request), std::move(*code)};
}

ReceivedEntry entry(std::string id, std::uint8_t fill) {
    ReceivedEntry e{std::move(id), {}};
    e.key.bytes().fill(fill);
    return e;
}

std::vector<ReceivedEntry> entries(std::size_t n) {
    std::vector<ReceivedEntry> out;
    for (std::size_t i = 0; i < n; ++i) {
        char id[13];
        std::snprintf(id, sizeof id, "%012zX", i + 0xA0);
        out.push_back(entry(id, static_cast<std::uint8_t>(i)));
    }
    return out;
}

TEST(HandoverEnvelopeTest, KeysSealedForACodeOpenOnlyWithItsRequestAndOnce) {
    auto r = receiver();
    test::FixedRandom random;
    random.advance = true;
    auto sealed = give::wrap_keys(r.code, {entry("BBBBBBBBBBBB", 2), entry("AAAAAAAAAAAA", 1)}, random);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 202u);
    auto again = give::wrap_keys(r.code, {entry("AAAAAAAAAAAA", 1), entry("BBBBBBBBBBBB", 2)}, random);
    EXPECT_NE(*sealed, *again);  // fresh ephemeral keys and nonces

    auto opened = receive::unwrap_handover(*r.request, *sealed);
    ASSERT_TRUE(opened.has_value());
    ASSERT_EQ(opened->entries.size(), 2u);
    EXPECT_EQ(opened->entries[0].recorder_id, "AAAAAAAAAAAA");  // ascending, whatever the order given
    EXPECT_EQ(opened->entries[0].key.bytes()[0], 1);
    EXPECT_EQ(opened->entries[1].key.bytes()[0], 2);
    EXPECT_EQ(opened->envelope, *sealed);
    EXPECT_EQ(opened->receiver_key, r.request->receiver_key);
    // A request opens one envelope, also the second wrap of the same keys.
    EXPECT_EQ(receive::unwrap_handover(*r.request, *again).error(), HandoverError::BadInput);
    // Another code's request cannot open it: the tag names the receiver's key and link.
    auto other = receiver("link-2");
    EXPECT_EQ(receive::unwrap_handover(*other.request, *sealed).error(), HandoverError::NotAuthentic);

    EXPECT_EQ(give::wrap_keys(r.code, entries(32), random)->size(), 3202u);
}

TEST(HandoverEnvelopeTest, BadListsAreRefusedBeforeAnyRandomDraw) {
    auto r = receiver();
    auto twice = entries(2);
    twice[1].recorder_id = twice[0].recorder_id;
    const std::vector<std::pair<std::string, std::vector<ReceivedEntry>>> cases{
        {"none", {}},
        {"33", entries(33)},
        {"lower case", {entry("aaaaaaaaaaaa", 1)}},
        {"the same ID twice", std::move(twice)},
    };
    for (const auto& [what, list] : cases) {
        test::FixedRandom random;
        EXPECT_EQ(give::wrap_keys(r.code, list, random).error(), HandoverError::BadInput) << what;
        EXPECT_EQ(random.calls, 0) << what;
    }
}

TEST(HandoverEnvelopeTest, NoChangedByteEverOpensToKeys) {
    auto r = receiver();
    test::FixedRandom random;
    random.advance = true;
    const std::string sealed = *give::wrap_keys(r.code, entries(2), random);
    // Every single-bit flip, through a request of its own each time (a request opens once).
    for (std::size_t byte = 0; byte < sealed.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = sealed;
            changed[byte] = static_cast<char>(changed[byte] ^ (1 << bit));
            HandoverRequest request;
            request.link_id = r.request->link_id;
            request.secret = r.request->secret;
            auto opened = receive::unwrap_handover(request, changed);
            ASSERT_FALSE(opened.has_value()) << byte << "/" << bit;
            if (byte == 0) {
                EXPECT_EQ(opened.error(), HandoverError::Unsupported);
            }
        }
    HandoverRequest request;
    request.link_id = r.request->link_id;
    request.secret = r.request->secret;
    EXPECT_EQ(receive::unwrap_handover(request, sealed + "x").error(), HandoverError::Malformed);
    // Entries out of ID order.
    std::string swapped = sealed.substr(0, 2) + sealed.substr(102, 100) + sealed.substr(2, 100);
    HandoverRequest again;
    again.link_id = r.request->link_id;
    again.secret = r.request->secret;
    EXPECT_EQ(receive::unwrap_handover(again, swapped).error(), HandoverError::Malformed);
}

TEST(HandoverEnvelopeTest, TheDigitsNeedTheCommittedRevealAndKeepTheirLeadingZeros) {
    std::array<std::uint8_t, 32> mac{};
    mac[3] = 7;
    EXPECT_EQ(crypto::digits_of_mac(mac), "000007");
    mac[0] = 0x80;
    EXPECT_EQ(crypto::digits_of_mac(mac), "000007");

    auto r = receiver();
    test::FixedRandom random;
    random.advance = true;
    const std::string sealed = *give::wrap_keys(r.code, entries(1), random);
    auto given = give::digits_for_reveal(r.code, r.request->reveal_value.view(), sealed);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->size(), 6u);
    auto own = crypto::short_auth_digits(r.request->code_secret.view(), r.request->reveal_value.view(),
                                         r.request->link_id, r.request->receiver_key, sealed);
    EXPECT_EQ(*given, *own);
    EXPECT_EQ(give::digits_for_reveal(r.code, std::string(32, '\0'), sealed).error(), HandoverError::NotAuthentic);
    // Any change of the envelope changes the digits.
    EXPECT_NE(*give::digits_for_reveal(r.code, r.request->reveal_value.view(), sealed + "x"), *given);
}

}  // namespace envelope_test
}  // namespace velto::core::handover
