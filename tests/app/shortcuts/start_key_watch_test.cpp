/*
 * Starts the watch from a settings record and follows one press from the simulated desktop to the
 * dictation channel in the app state. The watch must count as active only between start_key_watch
 * and stop_key_watch.
 */
#include "app/shortcuts/start_key_watch.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace velto::app::shortcuts {
namespace {

using core::shortcuts::KeyList;
using core::shortcuts::ShortcutKey;
namespace vk = platform::vk;

TEST(StartKeyWatch, TheShortcutsInForceAreHeardFromTheStart) {
    core::ManualClock clock;
    platform::sim::SimDesktop desktop{[&] { return clock.steady_now(); }};
    auto state = make_app_state(core::config::Environment::Prod, "/nonexistent-data-folder");
    EXPECT_FALSE(key_watch_active(*state));

    core::Settings settings;
    settings.shortcut = "Alt+Space";
    settings.voiceEdit = true;
    start_key_watch(*state, settings, desktop, clock);
    EXPECT_TRUE(key_watch_active(*state));
    const auto voice = state->voice_edit_keys.copy();
    ASSERT_TRUE(voice);
    // The settings only switch voice edit on; its keys are those of dictation with Shift added, so
    // Alt+Space becomes Alt+Shift+Space.
    EXPECT_EQ(voice->matcher->matcher.keys(), (KeyList{ShortcutKey::Alt, ShortcutKey::Shift, ShortcutKey::Space}));

    desktop.hold_key(vk::kLAlt);
    desktop.hold_key(vk::kSpace);
    EXPECT_EQ(state->dictation_tx->recv_for(std::chrono::seconds(5)), ShortcutEvent::Pressed);

    stop_key_watch(*state);
    EXPECT_FALSE(key_watch_active(*state));
    desktop.release_key(vk::kSpace);  // nobody listens any more
    // The channel stays with the state after the stop and can still be read; it just gets nothing
    // new.
    EXPECT_EQ(state->dictation_tx->recv_for(std::chrono::milliseconds(100)), std::nullopt);
}

}  // namespace
}  // namespace velto::app::shortcuts
