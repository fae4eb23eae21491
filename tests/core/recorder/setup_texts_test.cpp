/*
 * Pins the sentences a person reads when setup fails, and the scrubbing that keeps keys out of
 * written lines. A failure is a pair of code and detail: the code picks the sentence, and for some
 * codes the detail picks a word in it or another sentence altogether. The scrubbing is checked
 * first as a plain text function and then through the writer that applies it before passing a line
 * on.
 */
#include "core/recorder/setup_texts.h"

#include <gtest/gtest.h>

namespace velto::core::recorder {
namespace {

TEST(SetupTexts, EveryStopHasItsSentence) {
    EXPECT_EQ(setup_failure_text({0, 0}), "a key already went out on this link: one key per link, nothing more sent");
    // For code 12 the detail only fills the word in brackets: 4 gives Timeout, 6 gives
    // UnknownWord. For code 17 it chooses the whole sentence.
    EXPECT_EQ(setup_failure_text({12, 4}),
              "the claim-check gave no usable answer (Timeout): nothing made, nothing sent, nothing retried by itself");
    EXPECT_EQ(setup_failure_text({12, 6}),
              "the claim-check gave no usable answer (UnknownWord): nothing made, nothing sent, nothing retried by "
              "itself");
    EXPECT_EQ(setup_failure_text({13, 2}),
              "this PC holds no live setup reservation for this velto (Expired): nothing made, nothing sent");
    EXPECT_EQ(setup_failure_text({15, 0}), "the link's packet size is below the 39-byte key line: nothing sent");
    EXPECT_EQ(setup_failure_text({16, 0}),
              "the link has been up more than 15 s: the key is not sent on this link. Press Set up again");
    EXPECT_EQ(setup_failure_text({19, 0}),
              "the server's answer is older than 60 s: the key is not sent on it. Nothing made, nothing sent. Press "
              "Set up again");
    EXPECT_EQ(setup_failure_text({9, 0}),
              "the claim-check says \"mine\": this velto is already yours. A new key is never made for it by itself: "
              "with no key on this PC, get the key from your other device (hand-over); with one, use Connect. "
              "Nothing made, nothing sent");
    EXPECT_EQ(setup_failure_text({17, 1}), "nobody is signed in: nothing made, nothing sent");
    EXPECT_EQ(setup_failure_text({17, 12}),
              "the server calls this velto new, yet this PC holds a confirmed key for it: use Connect, nothing made, "
              "nothing sent");
    // Details 5, 6, 7 and 11 of code 17 are the sentences of codes 2, 1, 4 and 11.
    EXPECT_EQ(setup_failure_text({17, 5}), setup_failure_text({2, 0}));
    EXPECT_EQ(setup_failure_text({17, 6}), setup_failure_text({1, 0}));
    EXPECT_EQ(setup_failure_text({17, 7}), setup_failure_text({4, 0}));
    EXPECT_EQ(setup_failure_text({17, 11}), setup_failure_text({11, 0}));
    // Goes through every code from 0 to 20 with detail 0, so a code without a text, or a
    // placeholder left unfilled, shows up by its number.
    for (int code = 0; code <= 20; ++code) {
        const auto text = setup_failure_text({static_cast<std::uint8_t>(code), 0});
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find("{}"), std::string::npos) << code;
    }
    // Numbers just past the known ranges must still give the person some text.
    EXPECT_FALSE(setup_failure_text({21, 0}).empty());
    EXPECT_FALSE(setup_failure_text({17, 13}).empty());
}

TEST(SetupTexts, RunsOfThirtyTwoHexDigitsOrMoreAreScrubbed) {
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    // The limit is 32 digits: 31 stay as they are, while 64 in a row become one mark, not two. A
    // run ends at the first character that is no hex digit, so 40 digits and a g leave the g.
    // Capitals count too, and UTF-8 bytes beside a run are kept.
    const struct {
        std::string text;
        std::string redacted;
    } cases[] = {
        {"APP&SK&" + key, "APP&SK&<32hex>"},
        {key.substr(1), key.substr(1)},
        {key + key, "<32hex>"},
        {key + "01234567g", "<32hex>g"},
        {key + " " + key, "<32hex> <32hex>"},
        {"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "<32hex>"},
        {"caf\xc3\xa9 " + key + "\xe2\x82\xac", "caf\xc3\xa9 <32hex>\xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_hex_runs(c.text), c.redacted) << c.text;

    std::string written;
    // The writer is handed the scrubbed line and never sees the key.
    EXPECT_TRUE(write_redacted(
        [&](std::string_view line) {
            written = line;
            return true;
        },
        "sent " + key));
    EXPECT_EQ(written, "sent <32hex>");
    EXPECT_EQ(kKeyCommandLogText, "APP&SK&<redacted>");
}

}  // namespace
}  // namespace velto::core::recorder
