/*
 * Replaces the running key watch with one built from the given settings, kept in the state's
 * hook_thread slot. A start first stops the old watch, then re-keys the dictation matcher in place
 * and stores a new voice-edit matcher; the new watch shares both, each paired with its own
 * channel.
 */
#include "app/setup/start_key_watch.h"

#include "core/shortcuts/shortcut_settings.h"

namespace velto::app::setup {

void start_key_watch(state::AppState& state, const core::settings::Settings& settings, platform::Desktop& desktop,
                     core::base::Clock& clock) {
    stop_key_watch(state);
    std::vector<shortcuts::ShortcutEvent> cancelled;
    {
        std::lock_guard lock(state.dictation_keys->mu);
        cancelled = state.dictation_keys->matcher.set_keys(core::shortcuts::dictation_keys(settings.shortcut));
    }
    // Sent after the block above releases mu, so no send runs while the matcher is locked.
    for (shortcuts::ShortcutEvent e : cancelled) state.dictation_tx->send(e);

    // The voice-edit matcher is always watched; without keys while voice edit is off, so that
    // turning it on later only replaces the matcher's keys.
    auto voice = std::make_shared<shortcuts::LockedMatcher>(
        settings.voiceEdit ? core::shortcuts::voice_edit_keys(settings) : core::shortcuts::KeyList{});
    state.voice_edit_keys.with([&](auto& slot) { slot = voice; });

    std::optional<shortcuts::WatchedShortcut> voice_watch = shortcuts::WatchedShortcut{voice, state.voice_edit_tx};
    auto watch = std::make_shared<shortcuts::KeyWatch>(
        desktop, clock, shortcuts::WatchedShortcut{state.dictation_keys, state.dictation_tx}, std::move(voice_watch));
    state.hook_thread.with([&](auto& slot) { slot = std::move(watch); });
}

void stop_key_watch(state::AppState& state) {
    std::shared_ptr<shortcuts::KeyWatch> running;
    state.hook_thread.with([&](auto& slot) { running = std::exchange(slot, nullptr); });
    // The slot is emptied before the stop, so key_watch_active already answers false while stop
    // runs, and a second call finds null and does nothing.
    if (running) running->stop();
}

bool key_watch_active(state::AppState& state) {
    return state.hook_thread.with([](auto& slot) { return slot != nullptr; });
}

}  // namespace velto::app::setup
