#include "core/crash/known_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/base/encoding.h"
#include "core/crash/scrub_text.h"
#include "tests/support/heap_use.h"

namespace velto::core::crash {
namespace {

using base::Base64Alphabet;
using base::Base64Padding;

// True when the text still holds a run of kShortestRemovedPiece bytes of the form.
bool holds_a_piece(std::string_view text, std::string_view form) {
    for (std::size_t at = 0; at + kShortestRemovedPiece <= form.size(); ++at)
        if (text.find(form.substr(at, kShortestRemovedPiece)) != std::string_view::npos) return true;
    return false;
}

class KnownSecrets : public ::testing::Test {
protected:
    void SetUp() override { forget_remembered_secrets(); }
    void TearDown() override { forget_remembered_secrets(); }
};

const std::string kToken = "Qm9vZ2FsbG9vLXNlc3Npb24tdG9rZW4tMDAx_x-9ZkR";
const std::string kDevToken = "dev-session-4f1c2b9a8e7d6c5b4a39281706f5e4d3";
const std::string kJwt =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEiLCJleHAiOjE4OTM0NTYwMDB9.c2lnbmF0dXJlLW9mLXRoZS10b2tlbi1oZXJl";

TEST_F(KnownSecrets, ARememberedSecretGoesInEveryShapeALineHoldsIt) {
    for (const auto& s : {kToken, kDevToken, kJwt}) remember_secret(s);
    const std::string half = kToken.substr(0, 22);
    const std::pair<std::string, std::string> cases[] = {
        // Whole, with nothing beside it that names it.
        {"answer " + kToken + " kept", "answer [removed] kept"},
        {"GET /v1/links/" + kToken + "/reveal", "GET /v1/links/[removed]/reveal"},
        // Split over two lines: the end of one, the start of the next, also inside a word.
        {"[INFO] sent part " + half + "\n", "[INFO] sent part [removed]\n"},
        {"[INFO] " + kToken.substr(22) + " and the rest\n", "[INFO] [removed] and the rest\n"},
        {"[INFO] word" + kToken.substr(0, 30) + "\n", "[INFO] word[removed]\n"},
        // A web token split at its dots.
        {"[INFO] " + kJwt.substr(0, kJwt.rfind('.')) + "\n", "[INFO] [removed]\n"},
        {"[INFO] " + kJwt.substr(kJwt.rfind('.')) + " next\n", "[INFO] [removed] next\n"},
        // The fixed start of a token on its own is prose.
        {"the dev-session- prefix names a development session", "the dev-session- prefix names a development session"},
        {"BEARER OF NEWS; Token: none", "BEARER OF NEWS; Token: none"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(scrub_text(in).str(), out) << in;
}

TEST_F(KnownSecrets, Base64OfATextHoldingTheSecretLosesItAtEveryAlignment) {
    remember_secret(kToken);
    remember_secret(kDevToken);
    for (const auto& secret : {kToken, kDevToken}) {
        for (const std::string before : {"", "a", "ab"}) {
            const std::string body = "{\"sessionToken\":\"" + before + secret + "\",\"user\":{}}";
            for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url}) {
                const std::string line = "body " + base::base64_encode(body, alphabet) + " sent";
                const std::string out = scrub_text(line).str();
                EXPECT_NE(out, line) << body;
                for (std::size_t from = 0; from < 3; ++from) {
                    std::string_view groups = std::string_view(secret).substr(from);
                    groups = groups.substr(0, groups.size() - groups.size() % 3);
                    EXPECT_FALSE(holds_a_piece(out, base::base64_encode(groups, alphabet, Base64Padding::Without)))
                        << out;
                }
                EXPECT_TRUE(out.starts_with("body ")) << out;
                EXPECT_TRUE(out.ends_with(" sent")) << out;
            }
        }
    }
}

TEST_F(KnownSecrets, ShortAndUnknownTextsStayAndACleanLineIsTheArgumentItself) {
    remember_secret("short-secret");  // under 16 bytes: ignored
    remember_secret(kToken);
    EXPECT_EQ(scrub_text("keep short-secret here").str(), "keep short-secret here");
    // 15 bytes of the token: too little to tell from other text.
    const std::string little = "keep " + kToken.substr(3, 15) + " here";
    EXPECT_EQ(scrub_text(little).str(), little);
    const std::string clean = "nothing of any secret in this line, only words and 12345678901234567890\n";
    EXPECT_FALSE(scrub_text(clean).changed());
    forget_remembered_secrets();
    EXPECT_EQ(scrub_text("answer " + kToken).str(), "answer " + kToken);
}

// A secret in the shape of a long token: base64url characters from a fixed generator.
std::string long_secret(std::size_t size, unsigned seed) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.push_back(kAlphabet[(seed >> 16) % kAlphabet.size()]);
    }
    return s;
}

TEST_F(KnownSecrets, ALongSecretGoesWholeAlsoInBase64) {
    for (const std::size_t size : {800u, 1'215u, 4'000u}) {
        const std::string secret = long_secret(size, static_cast<unsigned>(size));
        remember_secret(secret);
        EXPECT_EQ(scrub_text("answer " + secret + " kept").str(), "answer [removed] kept") << size;
        const std::string line = "body " + base::base64_encode("{\"v\":\"" + secret + "\"}") + " sent";
        const std::string out = scrub_text(line).str();
        EXPECT_LT(out.size(), 40u) << size << ": " << out;
        // Split over two lines, each part goes whole.
        EXPECT_EQ(scrub_text("head " + secret.substr(0, size / 2) + "\n" + secret.substr(size / 2) + " tail").str(),
                  "head [removed]\n[removed] tail")
            << size;
    }
}

// A long secret costs memory linear in its length with a small constant: what remembering it
// holds at its most and what it keeps stay under 128 bytes a byte of it, and it still goes whole.
TEST_F(KnownSecrets, ALongSecretCostsAFewBytesAByteOfIt) {
    const std::string big = long_secret(1u << 20, 3);
    const auto use = test::heap_use_of([&] { remember_secret(big); });
    if (!use) GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
    EXPECT_LT(use->peak, 128u * big.size());
    EXPECT_LT(use->kept, 128u * big.size());
    EXPECT_EQ(scrub_text("a " + big.substr(5000, 40) + " b").str(), "a [removed] b");
    EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a " + kToken + " b");
}

// Each remember costs about its own secret's length, not that of all the secrets kept: the
// newest of 32 long ones takes about the time of the first into an empty registry (a cost grown
// with the kept ones took some 32 times it), and every one of them is still found. The best of five
// rounds each, and ten times, for what a busy machine adds to a wall-clock time (six times once, on
// two cores shared with other tests).
TEST_F(KnownSecrets, RememberingOneMoreCostsItsOwnLengthNotAllTheKeptOnes) {
    constexpr std::size_t kSize = 16u << 10;
    using Clock = std::chrono::steady_clock;
    const auto time_of = [](const std::string& secret) {
        const auto start = Clock::now();
        remember_secret(secret);
        return Clock::now() - start;
    };
    Clock::duration alone = Clock::duration::max();
    for (unsigned round = 0; round < 5; ++round) {
        forget_remembered_secrets();
        alone = std::min(alone, time_of(long_secret(kSize, 100 + round)));
    }
    forget_remembered_secrets();
    for (unsigned i = 0; i < 31; ++i) remember_secret(long_secret(kSize, 200 + i));
    Clock::duration among = Clock::duration::max();
    for (unsigned round = 0; round < 5; ++round) among = std::min(among, time_of(long_secret(kSize, 300 + round)));
    EXPECT_LT(among, 10 * alone + std::chrono::milliseconds(5));
    for (const unsigned seed : {204u, 230u, 304u}) {
        const std::string secret = long_secret(kSize, seed);
        EXPECT_EQ(scrub_text("a " + secret.substr(700, 30) + " b").str(), "a [removed] b") << seed;
    }
    // The oldest went: 32 are kept.
    const std::string oldest = long_secret(kSize, 200);
    EXPECT_EQ(scrub_text("a " + oldest.substr(700, 30) + " b").str(), "a " + oldest.substr(700, 30) + " b");
}

// A remember runs beside the threads that log: a line cleaned while a long secret is being
// remembered waits for no part of it, and loses what was remembered before.
TEST_F(KnownSecrets, LinesAreCleanedWhileALongSecretIsRemembered) {
    remember_secret(kToken);
    const std::string big = long_secret(512u << 10, 5);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> done{false};
    Clock::duration remembering{};
    std::thread writer([&] {
        const auto start = Clock::now();
        remember_secret(big);
        remembering = Clock::now() - start;
        done = true;
    });
    Clock::duration longest{};
    std::size_t lines = 0;
    for (const auto limit = Clock::now() + std::chrono::seconds(120); !done && Clock::now() < limit; ++lines) {
        const auto start = Clock::now();
        EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a [removed] b");
        longest = std::max(longest, Clock::now() - start);
    }
    writer.join();
    EXPECT_GT(lines, 0u);
    // A thread put aside by a busy processor may take a while over one line, but not the remember's time.
    EXPECT_LT(longest, std::max<Clock::duration>(remembering / 4, std::chrono::milliseconds(100))) << lines << " lines";
    EXPECT_EQ(scrub_text("a " + big.substr(9000, 40) + " b").str(), "a [removed] b");
}

TEST_F(KnownSecrets, TheSessionsSecretStaysWhateverComesAfterIt) {
    const std::string first = long_secret(40, 7);
    remember_session_secret(kToken);
    remember_secret(first);
    for (int i = 0; i < 40; ++i) remember_secret("another-secret-of-this-process-" + std::to_string(i));
    EXPECT_EQ(scrub_text("a another-secret-of-this-process-39 b").str(), "a [removed] b");
    EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a [removed] b");
    EXPECT_FALSE(
        holds_a_piece(scrub_text("a " + base::base64_encode(kToken) + " b").str(), base::base64_encode(kToken)));
    EXPECT_EQ(scrub_text("[INFO] sent part " + kToken.substr(0, 10) + "\n").str(), "[INFO] sent part [removed]\n");
    // Others are the newest 32.
    EXPECT_EQ(scrub_text("a " + first + " b").str(), "a " + first + " b");
    // A new session's token takes the place; the one before it is the newest of the others.
    remember_session_secret(kJwt);
    EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a [removed] b");
    EXPECT_EQ(scrub_text("a " + kJwt + " b").str(), "a [removed] b");
}

// A line ending with a secret's first bytes and one starting with its last ones lose them from
// kShortestEdgePiece bytes on; what reads as words stays, and so does less.
TEST_F(KnownSecrets, TheEdgesOfALineLoseASecretsStartAndEnd) {
    const std::string kLink = "link-9f8e7d6c5b4a39281706";
    remember_secret(kToken);
    remember_secret(kDevToken);
    remember_secret(kLink);
    const std::string end = kDevToken.substr(kDevToken.size() - 9);
    const std::pair<std::string, std::string> cases[] = {
        {"sent part " + kToken.substr(0, 8), "sent part [removed]"},
        {"sent part " + kToken.substr(0, 15) + "\r\nnext", "sent part [removed]\r\nnext"},
        {"    " + end + " and the rest", "    [removed] and the rest"},
        {"first\n" + end + " and the rest", "first\n[removed] and the rest"},
        {"sent part " + kToken.substr(0, 7), "sent part " + kToken.substr(0, 7)},
        {"sent part " + kToken.substr(1, 10), "sent part " + kToken.substr(1, 10)},
        {"a " + end + " b", "a " + end + " b"},
        {"the prefix is dev-session-", "the prefix is dev-session-"},
        // Eight bytes of its own after a token's fixed start.
        {"opened " + kLink.substr(0, 13), "opened [removed]"},
        {"opened " + kLink.substr(0, 11), "opened " + kLink.substr(0, 11)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(scrub_text(in).str(), out) << in;
}

// A token split over three records: the middle one is known by the records before it.
TEST_F(KnownSecrets, ATokenSplitOverThreeRecordsGoesWhole) {
    const std::string hex = "4f1c2b9a8e7d6c5b4a39281706f5e4d3";
    remember_secret(hex);
    SecretTail tail;
    const std::string records[] = {"part one " + hex.substr(0, 11), hex.substr(11, 11), hex.substr(22) + " done"};
    std::string written;
    for (const auto& record : records) {
        const std::size_t continued = tail.read(record);
        const auto out = remove_remembered_secrets(record, {0, continued});
        written += (out ? *out : record) + "\n";
    }
    EXPECT_EQ(written, "part one [removed]\n[removed]\n[removed] done\n");
    // Words after a record that ended with a secret's part stay.
    EXPECT_EQ(tail.read(hex.substr(0, 20)), 0u);
    EXPECT_EQ(tail.read("and then words"), 0u);
}

}  // namespace
}  // namespace velto::core::crash
