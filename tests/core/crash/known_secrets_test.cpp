#include "core/crash/known_secrets.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/encoding.h"
#include "core/crash/scrub_text.h"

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

TEST_F(KnownSecrets, TheNewestSecretsAreKept) {
    remember_secret(kToken);
    for (int i = 0; i < 40; ++i) remember_secret("another-secret-of-this-process-" + std::to_string(i));
    EXPECT_EQ(scrub_text("a another-secret-of-this-process-39 b").str(), "a [removed] b");
    EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a " + kToken + " b");
    remember_secret(kToken);
    EXPECT_EQ(scrub_text("a " + kToken + " b").str(), "a [removed] b");
}

}  // namespace
}  // namespace velto::core::crash
