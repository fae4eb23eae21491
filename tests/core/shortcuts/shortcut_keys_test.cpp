/*
 * Checks the rules for shortcut keys: reading and writing key texts, matching physical keys to a
 * key list, recognising the preset texts, and finding clashes between shortcuts. Each test is a
 * table of inputs and expected results with a loop that prints the failing row. The key lists that
 * parse_keys returns are the same type that keys_have_kind and find_conflict take, so the
 * difference between a plain and a right-hand key matters in all of them.
 */
#include "core/shortcuts/shortcut_keys.h"

#include <gtest/gtest.h>

namespace velto::core::shortcuts {
namespace {

using K = ShortcutKey;

TEST(ShortcutKeys, ReadsAndWritesKeyTexts) {
    struct Case {
        std::string_view text;
        std::optional<KeyList> keys;
    };
    // Names match in any case, with white space around each one dropped, including the no-break
    // and ideographic spaces. Repeated keys are kept, not merged. An empty part, as in "Ctrl+" or
    // "Ctrl++Win", or an unknown name such as V refuses the whole text.
    const Case cases[] = {
        {" ctrl + WIN ", KeyList{K::Ctrl, K::Win}},
        {"Control+Shift+Alt", KeyList{K::Ctrl, K::Shift, K::Alt}},
        {"Meta", KeyList{K::Win}},
        {"super+windows", KeyList{K::Win, K::Win}},
        {"AltGr+rightalt+Right Alt", KeyList{K::RightAlt, K::RightAlt, K::RightAlt}},
        {"RightCtrl+right ctrl+\u00A0Space\u3000", KeyList{K::RightCtrl, K::RightCtrl, K::Space}},
        {"Ctrl+Ctrl", KeyList{K::Ctrl, K::Ctrl}},
        {"Right  Alt", std::nullopt},  // the inner space must be exactly one
        {"Ctrl+", std::nullopt},
        {"", std::nullopt},
        {"+Win", std::nullopt},
        {"Ctrl+V", std::nullopt},
        {"Ctrl++Win", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_keys(c.text), c.keys) << c.text;

    EXPECT_EQ(keys_text(KeyList{K::Ctrl, K::Ctrl}), "Ctrl+Ctrl");
    // The order of the list is kept, and right-hand keys are written with one space, a form that
    // parse_keys also reads.
    EXPECT_EQ(keys_text(KeyList{K::RightAlt, K::Win, K::RightCtrl, K::Space, K::Shift, K::Alt}),
              "Right Alt+Win+Right Ctrl+Space+Shift+Alt");
    EXPECT_EQ(keys_text({}), "");
    EXPECT_EQ(keys_text(default_keys()), "Ctrl+Win");
}

TEST(ShortcutKeys, PhysicalKeysBelongByKind) {
    const KeyList ctrl_alt{K::Ctrl, K::Alt}, right_only{K::RightCtrl, K::RightAlt}, rest{K::Shift, K::Win, K::Space};
    //                        LCtl   RCtl   LSh    RSh    LAlt   RAlt   LWin   RWin   Space
    const bool ctrl_alt_has[] = {true, true, false, false, true, true, false, false, false};
    // Plain Ctrl and Alt match both the left and the right key, while RightCtrl and RightAlt match
    // only indexes 1 and 5.
    const bool right_has[] = {false, true, false, false, false, true, false, false, false};
    const bool rest_has[] = {false, false, true, true, false, false, true, true, true};
    for (std::uint8_t k = 0; k < 9; ++k) {
        EXPECT_EQ(keys_have_kind(ctrl_alt, k), ctrl_alt_has[k]) << int(k);
        EXPECT_EQ(keys_have_kind(right_only, k), right_has[k]) << int(k);
        EXPECT_EQ(keys_have_kind(rest, k), rest_has[k]) << int(k);
        EXPECT_FALSE(keys_have_kind(KeyList{}, k));
    }
    // Index 9 is one past Space, the last physical key, so it must match nothing even when the
    // list covers every plain kind.
    EXPECT_FALSE(keys_have_kind(KeyList{K::Ctrl, K::Shift, K::Alt, K::Win, K::Space}, std::uint8_t{9}));
    EXPECT_TRUE(keys_have_kind(rest, PhysicalKey::RightWin));
}

TEST(ShortcutKeys, PresetTextsIgnoreWhiteSpaceAndCase) {
    struct Case {
        std::string_view text;
        KeyPreset paste_last, meeting;
    };
    // White space is ignored even inside a name, so "C trl" counts as Ctrl here, unlike in
    // parse_keys. The order still matters: "Alt+Win+V" is Unknown. The final letter ties a text to
    // one of the two functions, and only "Off" means the same to both.
    const Case cases[] = {
        {" Win + ALT + v ", KeyPreset::WinFamily, KeyPreset::Unknown},
        {"ctrl+alt+SHIFT+\tV", KeyPreset::CtrlFamily, KeyPreset::Unknown},
        {"Win+Alt+M", KeyPreset::Unknown, KeyPreset::WinFamily},
        {"C trl+Alt+Shift+M\u2003", KeyPreset::Unknown, KeyPreset::CtrlFamily},
        {"Off ", KeyPreset::Off, KeyPreset::Off},
        {"", KeyPreset::Unknown, KeyPreset::Unknown},
        {"Win+V", KeyPreset::Unknown, KeyPreset::Unknown},
        {"Alt+Win+V", KeyPreset::Unknown, KeyPreset::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paste_last_preset(c.text), c.paste_last) << c.text;
        EXPECT_EQ(meeting_keys_preset(c.text), c.meeting) << c.text;
    }
    // Unknown has no text of its own and is written as the Win family.
    EXPECT_EQ(paste_last_text(KeyPreset::Unknown), "Win+Alt+V");
    EXPECT_EQ(meeting_keys_text(KeyPreset::CtrlFamily), "Ctrl+Alt+Shift+M");
}

TEST(ShortcutKeys, ConflictTable) {
    using C = ShortcutConflict;
    using P = KeyPreset;
    struct Case {
        KeyList dictation;
        // No value means there are no voice-edit keys to compare. An empty list is different: it
        // counts as contained in the dictation keys and gives a conflict.
        std::optional<KeyList> voice;
        P preset;
        C expected;
    };
    // A conflict arises when all keys of one shortcut are contained in another. Ctrl+Shift lies
    // within Ctrl+Alt+Shift, so it clashes with the Ctrl family, but Ctrl+Win does not clash with
    // Win+Alt. Voice-edit keys clash when dictation covers them all, so adding Shift to Ctrl+Win
    // is enough to avoid it. Ctrl and RightCtrl overlap there, yet RightAlt does not count as the
    // Alt of a preset. Unknown acts like the Win family, and Off never clashes with anything.
    const Case cases[] = {
        // No voice-edit keys: only the dictation keys against the preset's family.
        {{K::Alt, K::Win}, std::nullopt, P::WinFamily, C::PasteLastWithDictation},
        {{K::Alt, K::Win}, std::nullopt, P::CtrlFamily, C::None},
        {{K::Alt, K::Win}, std::nullopt, P::Unknown, C::PasteLastWithDictation},
        {{K::RightAlt, K::Win}, std::nullopt, P::WinFamily, C::None},
        {{K::Ctrl, K::Shift}, std::nullopt, P::CtrlFamily, C::PasteLastWithDictation},
        {{K::Ctrl, K::Win}, std::nullopt, P::WinFamily, C::None},
        {{}, std::nullopt, P::WinFamily, C::PasteLastWithDictation},
        {{}, std::nullopt, P::Off, C::None},
        {{K::Alt}, std::nullopt, P::Off, C::None},
        // With voice-edit keys.
        {{K::Ctrl, K::Win}, KeyList{}, P::Off, C::VoiceEditWithDictation},
        {{}, KeyList{K::Shift}, P::Off, C::None},
        {{}, KeyList{K::Shift}, P::CtrlFamily, C::PasteLastWithDictation},
        {{K::Ctrl, K::Win}, KeyList{K::Ctrl, K::Win}, P::WinFamily, C::VoiceEditWithDictation},
        {{K::Ctrl, K::Win}, KeyList{K::RightCtrl}, P::Off, C::VoiceEditWithDictation},
        {{K::RightCtrl, K::Win}, KeyList{K::Ctrl}, P::Off, C::VoiceEditWithDictation},
        {{K::Ctrl, K::Win}, KeyList{K::Ctrl, K::Win, K::Shift}, P::WinFamily, C::None},
        {{K::Alt, K::Win}, KeyList{K::Alt, K::Win, K::Shift}, P::WinFamily, C::PasteLastWithDictation},
        {{K::Ctrl, K::Space}, KeyList{K::Alt, K::Win}, P::WinFamily, C::PasteLastWithVoiceEdit},
        {{K::Ctrl, K::Space}, KeyList{K::Alt, K::Win}, P::Off, C::None},
        {{K::Ctrl, K::Space}, KeyList{K::Ctrl, K::Shift}, P::CtrlFamily, C::PasteLastWithVoiceEdit},
        {{K::Ctrl, K::Space}, KeyList{K::RightCtrl, K::Shift}, P::CtrlFamily, C::None},
    };
    // The printed number counts rows from 0, so case 9 is the first row with voice-edit keys.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(find_conflict(c.dictation, c.voice, c.preset), c.expected) << "case " << i;
    }
}

}  // namespace
}  // namespace velto::core::shortcuts
