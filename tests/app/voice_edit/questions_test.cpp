/*
 * Checks which account a pending voice-edit question belongs to, and how a settings change reaches
 * the matcher that watches the voice-edit keys. The question test works on slots that outlive a
 * test, so it clears them first. The fixture tests share one matcher with the application state,
 * hold its keys down, pass the settings before and after to settings_changed, then read the
 * matcher's state and the voice_edit_tx queue.
 */
#include "app/voice_edit/questions.h"

#include <gtest/gtest.h>

#include "app/commands/command_sides.h"
#include "core/shortcuts/shortcut_settings.h"
#include "tests/support/temp_dir.h"

namespace velto::app::voice_edit {
namespace {

using core::shortcuts::ShortcutMatcher;
using shortcuts::ShortcutEvent;

TEST(VoiceEditQuestions, ASlotNamesTheAccountAskedLast) {
    detail::reset_questions();
    ask_question(Question::Cloud, "ann");
    EXPECT_TRUE(question_is_for(Question::Cloud, std::string("ann")));
    EXPECT_FALSE(question_is_for(Question::Cloud, std::string("ben")));
    // With nobody signed in the answer is no, even though the slot is filled.
    EXPECT_FALSE(question_is_for(Question::Cloud, std::nullopt));
    EXPECT_FALSE(question_is_for(Question::Local, std::string("ann")));
    // The status reads the slots through the commands' outside parts.
    EXPECT_TRUE(commands::CommandSides().voice_edit_question_for(commands::VoiceEditQuestion::Cloud, "ann"));
    EXPECT_FALSE(commands::CommandSides().voice_edit_question_for(commands::VoiceEditQuestion::Local, "ann"));
    // A slot holds one account: asking ben replaces ann, so her question is no longer pending.
    ask_question(Question::Cloud, "ben");
    EXPECT_FALSE(question_is_for(Question::Cloud, std::string("ann")));
}

class KeyRebuild : public ::testing::Test {
protected:
    KeyRebuild() {
        state = state::make_app_state(core::service::Environment::Prod, dir / "data");
        before.voiceEdit = true;
        keys = core::shortcuts::voice_edit_keys(before);
        matcher = std::make_shared<shortcuts::LockedMatcher>(keys);
        // The state gets the same shared pointer the test keeps, so what settings_changed does to
        // the slot's matcher shows up in `matcher`.
        state->voice_edit_keys.with([&](auto& slot) { slot = matcher; });
    }
    // The person holds the voice-edit keys.
    void hold() {
        std::lock_guard lock(matcher->mu);
        auto at = std::chrono::steady_clock::time_point{};
        // Each kind of key by one physical key of it (left Ctrl, left Shift, left Alt, left Win, ...).
        constexpr std::uint32_t physical[] = {0, 2, 4, 6, 5, 1, 8};
        // The key's enum value is the index into the table, so the table must keep the order of
        // the enum.
        for (const auto key : keys)
            matcher->matcher.key(physical[static_cast<int>(key)], core::shortcuts::KeyDirection::Down, at);
        // A failed ASSERT leaves hold() but not the test that called it.
        ASSERT_EQ(matcher->matcher.state(), ShortcutMatcher::State::Held);
    }
    test::TempDir dir{"velto-voice-keys"};
    std::shared_ptr<state::AppState> state;
    core::settings::Settings before;
    core::shortcuts::KeyList keys;
    std::shared_ptr<shortcuts::LockedMatcher> matcher;
};

TEST_F(KeyRebuild, AnUnrelatedChangeLeavesTheMatcherAlone) {
    hold();
    auto after = before;
    after.playSounds = !before.playSounds;
    settings_changed(*state, before, after);
    EXPECT_EQ(matcher->matcher.state(), ShortcutMatcher::State::Held);
    EXPECT_FALSE(state->voice_edit_tx->try_recv().has_value());
}

TEST_F(KeyRebuild, SwitchingVoiceEditOffWhileListeningCancelsAndDisarms) {
    hold();
    auto after = before;
    after.voiceEdit = false;
    settings_changed(*state, before, after);
    // try_recv takes the event out, so the last check of this test sees just what switching back
    // on sends.
    EXPECT_EQ(state->voice_edit_tx->try_recv(), ShortcutEvent::Cancelled);
    EXPECT_TRUE(matcher->matcher.keys().empty());
    // Back on: the keys are armed again, nothing is cancelled (nobody listened).
    settings_changed(*state, after, before);
    EXPECT_EQ(matcher->matcher.keys(), keys);
    EXPECT_FALSE(state->voice_edit_tx->try_recv().has_value());
}

}  // namespace
}  // namespace velto::app::voice_edit
