/*
 * Checks how the stored shortcut texts become the keys in force, and which combinations are
 * refused. Texts that can't be read fall back to defaults; voice-edit keys that the dictation keys
 * cover are replaced by keys derived from the dictation shortcut. check_settings reports a clash
 * as a failure key or returns the settings in normal form, whereas paste_last_preset_in_force
 * answers the same kind of clash by turning the preset off.
 */
#include "core/shortcuts/shortcut_settings.h"

#include <gtest/gtest.h>

namespace velto::core::shortcuts {
namespace {

using K = ShortcutKey;

// A text with a missing key after the plus is as unusable as an empty one. Key names are read
// without regard to case.
TEST(ShortcutSettings, DictationKeysFallBackToTheDefault) {
    EXPECT_EQ(dictation_keys("Ctrl+"), default_keys());
    EXPECT_EQ(dictation_keys(""), default_keys());
    EXPECT_EQ(dictation_keys("alt"), KeyList{K::Alt});
}

TEST(ShortcutSettings, VoiceEditKeysInForce) {
    struct Case {
        std::string_view shortcut;
        // Empty when the person chose no keys, which is different from a blank text, though both
        // end in the derived keys.
        std::optional<std::string> voice;
        KeyList expected;
    };
    // The derived keys are the dictation keys plus Shift, or plus Ctrl if Shift is already among
    // them. The extra key goes before the first Space, otherwise at the end: Shift+Space gives
    // Shift, Ctrl, Space. When Ctrl, Shift, Alt and Win are all taken, Shift is simply added a
    // second time. "Right Ctrl+Win" is covered because plain Ctrl accepts either side.
    const Case cases[] = {
        {"Ctrl+Win", std::nullopt, {K::Ctrl, K::Win, K::Shift}},
        {"Shift+Space", std::nullopt, {K::Shift, K::Ctrl, K::Space}},
        {"Right Ctrl+Shift+Right Alt+Win", std::nullopt, {K::RightCtrl, K::Shift, K::RightAlt, K::Win, K::Shift}},
        {"Space+Ctrl+Space", std::nullopt, {K::Shift, K::Space, K::Ctrl, K::Space}},
        {"Ctrl+Win", "Alt+Space", {K::Alt, K::Space}},
        {"Ctrl+Win", "  ", {K::Ctrl, K::Win, K::Shift}},
        {"Ctrl+Win", "Win+Nope", {K::Ctrl, K::Win, K::Shift}},
        {"Ctrl+Win", "Right Ctrl+Win", {K::Ctrl, K::Win, K::Shift}},  // covered by the dictation keys
        {"garbage", "Win", {K::Ctrl, K::Win, K::Shift}},              // default dictation keys cover Win
    };
    for (const auto& c : cases) {
        settings::Settings s;
        s.shortcut = std::string(c.shortcut);
        s.voiceEditKeys = c.voice;
        EXPECT_EQ(voice_edit_keys(s), c.expected) << c.shortcut << " / " << c.voice.value_or("none");
    }
    // With no dictation keys nothing can be covered, so Win is taken as it is, and without a
    // choice Shift stands alone.
    EXPECT_EQ(pick_voice_edit_keys({}, std::nullopt), KeyList{K::Shift});
    EXPECT_EQ(pick_voice_edit_keys({}, "Win"), KeyList{K::Win});
}

TEST(ShortcutSettings, CheckNormalisesAndRefusesClashes) {
    struct Case {
        std::string shortcut;
        bool voice_edit;
        std::optional<std::string> voice_keys;
        std::string paste_last, meeting;
        // The failure key, or the normalised voiceEditKeys, pasteLastKeys and meetingKeys.
        std::string failure;
        std::optional<std::string> out_voice;
        std::string out_paste_last, out_meeting;
    };
    // A clash exists when holding one combination already completes the other: Alt+Win lies within
    // Win+Alt+V, but Right Alt+Win does not, as the left Alt would do for the preset. Voice-edit
    // keys may contain the dictation keys, as Alt+Win+Shift does, but may not lie within them.
    // With voice edit off, clashing voice keys are cleared instead of refused, while an unreadable
    // text such as "Ctrl+Nope" is kept.
    const Case cases[] = {
        {"Alt+Win", false, std::nullopt, "Win+Alt+V", "Off", "shortcut.conflictPasteLast", {}, "", ""},
        {"Alt+Win", false, std::nullopt, "Ctrl+Alt+Shift+V", " off", "", std::nullopt, "Ctrl+Alt+Shift+V", "Off"},
        {"Right Alt+Win", false, std::nullopt, "win+alt+v", "", "", std::nullopt, "Win+Alt+V", "Win+Alt+M"},
        {"Ctrl+Win", true, "Ctrl+Win", "Win+Alt+V", "Win+Alt+M", "shortcut.conflictVoiceEdit", {}, "", ""},
        {"Ctrl+Win", false, "Ctrl+Win", "Win+Alt+V", "Win+Alt+M", "", std::nullopt, "Win+Alt+V", "Win+Alt+M"},
        {"Ctrl+Win", false, "Alt+Space", "Win+V", "x", "", "Alt+Space", "Win+Alt+V", "Win+Alt+M"},
        {"Ctrl+Win", false, "Ctrl+Nope", "Win+Alt+V", "Win+Alt+M", "", "Ctrl+Nope", "Win+Alt+V", "Win+Alt+M"},
        {"Ctrl+Win", true, "Ctrl+Nope", "Win+Alt+V", "Win+Alt+M", "", "Ctrl+Nope", "Win+Alt+V", "Win+Alt+M"},
        {"Ctrl+Win", true, "Right Ctrl", "Off", "Off", "shortcut.conflictVoiceEdit", {}, "", ""},
        {"Ctrl+Space", true, "Alt+Win", "Win+Alt+V", "Off", "shortcut.conflictPasteLast", {}, "", ""},
        {"Ctrl+Space", true, "Alt+Win", "Off", "Off", "", "Alt+Win", "Off", "Off"},
        // With paste last off only the voice-edit rule can fail.
        {"Alt+Win", true, "Alt+Win+Shift", "Off", "Off", "", "Alt+Win+Shift", "Off", "Off"},
        {"Alt", true, "Alt", "Off", "Off", "shortcut.conflictVoiceEdit", {}, "", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        settings::Settings s;
        s.shortcut = c.shortcut;
        s.voiceEdit = c.voice_edit;
        s.voiceEditKeys = c.voice_keys;
        s.pasteLastKeys = c.paste_last;
        s.meetingKeys = c.meeting;
        const auto checked = check_settings(s);
        // A refused case has no settings to compare, so the loop goes on before the output fields
        // are read.
        if (!c.failure.empty()) {
            ASSERT_FALSE(checked) << "case " << i;
            EXPECT_EQ(checked.error(), c.failure) << "case " << i;
            continue;
        }
        // The message is only built when the assertion fails, so error() is read only when there
        // is an error.
        ASSERT_TRUE(checked) << "case " << i << ": " << checked.error();
        EXPECT_EQ(checked->voiceEditKeys, c.out_voice) << "case " << i;
        EXPECT_EQ(checked->pasteLastKeys, c.out_paste_last) << "case " << i;
        EXPECT_EQ(checked->meetingKeys, c.out_meeting) << "case " << i;
        EXPECT_EQ(checked->shortcut, c.shortcut) << "case " << i;
    }
}

TEST(ShortcutSettings, PasteLastPresetInForce) {
    struct Case {
        std::string shortcut;
        bool voice_edit;
        std::optional<std::string> voice_keys;
        std::string paste_last;
        KeyPreset expected;
    };
    // The voice-edit keys count only while voice edit is on: Alt+Win turns Win+Alt+V off in one
    // case and leaves it alone in the next. An unknown text means WinFamily, not Off.
    const Case cases[] = {
        {"Ctrl+Win", false, std::nullopt, "Win+Alt+V", KeyPreset::WinFamily},
        {"Ctrl+Win", false, std::nullopt, "whatever", KeyPreset::WinFamily},
        {"Ctrl+Win", false, std::nullopt, "Off", KeyPreset::Off},
        {"Alt+Win", false, std::nullopt, "Win+Alt+V", KeyPreset::Off},
        {"Alt+Win", false, std::nullopt, "Ctrl+Alt+Shift+V", KeyPreset::CtrlFamily},
        {"Ctrl+Space", true, "Alt+Win", "Win+Alt+V", KeyPreset::Off},
        {"Ctrl+Space", false, "Alt+Win", "Win+Alt+V", KeyPreset::WinFamily},
        {"Ctrl+Win", true, std::nullopt, "Win+Alt+V", KeyPreset::WinFamily},
        {"Ctrl+Shift", true, std::nullopt, "Ctrl+Alt+Shift+V", KeyPreset::Off},
    };
    for (const auto& c : cases) {
        settings::Settings s;
        s.shortcut = c.shortcut;
        s.voiceEdit = c.voice_edit;
        s.voiceEditKeys = c.voice_keys;
        s.pasteLastKeys = c.paste_last;
        EXPECT_EQ(paste_last_preset_in_force(s), c.expected) << c.shortcut << " / " << c.paste_last;
    }
}

}  // namespace
}  // namespace velto::core::shortcuts
