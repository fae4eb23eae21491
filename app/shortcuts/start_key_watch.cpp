#include "app/shortcuts/start_key_watch.h"

#include "core/shortcuts/shortcut_settings.h"

namespace velto::app::shortcuts {

void start_key_watch(AppState& state, const core::Settings& settings, platform::Desktop& desktop, core::Clock& clock) {
    stop_key_watch(state);
    std::vector<ShortcutEvent> cancelled;
    {
        std::lock_guard lock(state.dictation_keys->mu);
        cancelled = state.dictation_keys->matcher.set_keys(core::shortcuts::dictation_keys(settings.shortcut));
    }
    for (ShortcutEvent e : cancelled) state.dictation_tx->send(e);

    std::optional<WatchedShortcut> voice;
    if (settings.voiceEdit)
        voice = WatchedShortcut{std::make_shared<LockedMatcher>(core::shortcuts::voice_edit_keys(settings)),
                                std::make_shared<ShortcutChannel>()};
    state.voice_edit_keys.with([&](auto& slot) { slot = voice; });

    auto watch = std::make_shared<KeyWatch>(desktop, clock, WatchedShortcut{state.dictation_keys, state.dictation_tx}, voice);
    state.key_watch.with([&](auto& slot) { slot = std::move(watch); });
}

void stop_key_watch(AppState& state) {
    std::shared_ptr<KeyWatch> running;
    state.key_watch.with([&](auto& slot) { running = std::exchange(slot, nullptr); });
    if (running) running->stop();
}

bool key_watch_active(AppState& state) {
    return state.key_watch.with([](auto& slot) { return slot != nullptr; });
}

}  // namespace velto::app::shortcuts
