/*
 * Turns a spoken transcript into the instruction for a text edit, and works out the shortcut keys
 * for voice editing. clean_request strips the wake words, polite words and trailing marks, and
 * gives nullopt when too little or too much is left. build_instruction quotes the cleaned request
 * and adds fixed rules; asks_about_address decides whether the rule on keeping the form of address
 * is among them. Lengths are counted in characters.
 */
#include "core/voice_edit/request.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::voice_edit {
namespace {

TEST(VoiceEditRequest, CleaningDropsWakeAndPoliteWords) {
    struct Case {
        std::string transcript;
        std::optional<std::string> request;
    };
    // The wake words go first and a polite word after them, one pass each: "please Velto make it
    // shorter" loses "please" but keeps "Velto". "Hey" without the name stays, and "pleased" isn't
    // "please". Both ends of the length are tested: "ok" is too short, 400 characters pass and 401
    // don't. "ää" has four bytes but two characters and fails, while "äöü" passes.
    const Case cases[] = {
        {"Hey Velto, please make it shorter", "make it shorter"},
        {"okay velto: Please make it shorter.", "make it shorter"},
        {"OK mirt - bitte mach es kürzer", "mach es kürzer"},
        {"Velto. s'il vous plaît, traduis en anglais", "traduis en anglais"},
        {"please Velto make it shorter", "Velto make it shorter"},
        {"Hey make it shorter", "Hey make it shorter"},
        {"  make it formal...  ", "make it formal"},
        {"pleased to meet you", "pleased to meet you"},
        {"ok.", std::nullopt},
        {"fix it.", "fix it"},
        {"123, 456!", std::nullopt},
        {"", std::nullopt},
        {"Velto, ok", std::nullopt},
        {"Velto,", "Velto"},  // the trailing comma goes with the hallucinated endings first
        {std::string(401, 'a'), std::nullopt},
        {std::string(400, 'a'), std::string(400, 'a')},
        {"ää", std::nullopt},
        {"äöü", "äöü"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_request(c.transcript), c.request) << c.transcript;
}

TEST(VoiceEditRequest, AddressTest) {
    // Verbs such as "siezen" are enough by themselves. A bare "du" or "Sie" is not: it needs
    // quotes, "form" or a word such as "mit" beside it.
    for (const char* yes : {"bitte siezen Sie mich", "Vouvoyer le client", "TUTOYER", "use \"du\" please",
                            "write it in the Sie form", "address me formally", "SIE-FORM", "mit du"})
        EXPECT_TRUE(asks_about_address(yes)) << yes;
    for (const char* no : {"make it shorter", "use the du", "Sie sind", "formal", "address it"})
        EXPECT_FALSE(asks_about_address(no)) << no;
}

TEST(VoiceEditRequest, InstructionPiecesAndLimits) {
    const std::string opening = "Edit the text as the user asked out loud. The request: \"make it shorter\". ";
    const std::string middle =
        "Make only the change the request describes and leave everything else as it is. "
        "Keep the language of the text unless the request asks to translate or to change the language. "
        "Keep the names, numbers and URLs. Do not add facts.";
    const std::string keep_address =
        " Never switch between formal and informal address: keep \"Sie\" as \"Sie\" and \"du\" as \"du\" (and \"vous\" "
        "/ "
        "\"tu\"), whichever the speaker used. Leave a greeting and a sign-off exactly as dictated. Do not add emojis.";
    // A request that isn't about address gets all three pieces. The next one is, and must lose
    // keep_address, which would forbid the very change asked for.
    EXPECT_EQ(build_instruction("make it shorter"), opening + middle + keep_address);

    const auto about_address = clean_request("bitte siezen Sie mich");
    ASSERT_EQ(about_address, "siezen Sie mich");
    EXPECT_EQ(build_instruction(*about_address),
              "Edit the text as the user asked out loud. The request: \"siezen Sie mich\". " + middle);

    // Only the first 400 characters of a request are quoted.
    const std::string long_request = std::string(400, 'x') + std::string(50, 'y');
    const std::string long_instruction = build_instruction(long_request);
    // The closing quote follows the 400th x directly, so the request was cut before it was quoted
    // and the sentence around it stays whole.
    EXPECT_NE(long_instruction.find(std::string(400, 'x') + "\". "), std::string::npos);
    EXPECT_EQ(long_instruction.find(std::string(400, 'x') + "y"), std::string::npos);

    // The whole instruction is cut at 600 characters.
    EXPECT_EQ(build_instruction(std::string(109, 'a')).size(), 600u);
    // The fixed pieces take 491 characters here, so a request of 109 fills the 600 exactly. One of
    // 110 pushes the last full stop out.
    EXPECT_TRUE(build_instruction(std::string(109, 'a')).ends_with("Do not add emojis."));
    EXPECT_EQ(build_instruction(std::string(110, 'a')).size(), 600u);
    EXPECT_FALSE(build_instruction(std::string(110, 'a')).ends_with("Do not add emojis."));
    // Without the address rule the fixed text is 283 characters, and 283 + 317 = 600. One more "a"
    // cuts the end.
    const std::string duzen = "duzen " + std::string(311, 'a');  // 317 characters, no address rule
    EXPECT_TRUE(build_instruction(duzen).ends_with("Do not add facts."));
    EXPECT_EQ(build_instruction(duzen).size(), 600u);
    EXPECT_FALSE(build_instruction(duzen + "a").ends_with("Do not add facts."));
    // Characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 109; ++i) umlauts += "\u00E4";
    const std::string cut = build_instruction(umlauts);
    // 600 characters, of which 109 are two bytes long in UTF-8, make 709 bytes.
    EXPECT_EQ(cut.size(), 600u + 109u);
    EXPECT_TRUE(cut.ends_with("Do not add emojis."));
}

TEST(VoiceEditRequest, VoiceEditKeysAddOneModifier) {
    using K = shortcuts::ShortcutKey;
    using L = shortcuts::KeyList;
    // The key added is the first of Shift, Ctrl, Alt and Win that isn't held yet, with a
    // right-hand key counting as its left one: Shift and RightCtrl get Alt. It goes after the
    // modifiers but before an ordinary key such as Space. With all four held, Shift is added a
    // second time, so the result still differs from the input.
    const std::pair<L, L> cases[] = {
        {{K::Ctrl, K::Win}, {K::Ctrl, K::Win, K::Shift}},
        {{K::Shift, K::Space}, {K::Shift, K::Ctrl, K::Space}},
        {{K::RightCtrl, K::Shift, K::RightAlt, K::Win}, {K::RightCtrl, K::Shift, K::RightAlt, K::Win, K::Shift}},
        {{K::Shift, K::RightCtrl}, {K::Shift, K::RightCtrl, K::Alt}},
        {{K::Shift, K::Ctrl, K::Alt}, {K::Shift, K::Ctrl, K::Alt, K::Win}},
        {{}, {K::Shift}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(keys_for_voice_edit(in), out) << shortcuts::keys_text(in);
}

}  // namespace
}  // namespace velto::core::voice_edit
