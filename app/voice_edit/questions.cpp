#include "app/voice_edit/questions.h"

#include <mutex>

#include "core/shortcuts/shortcut_settings.h"

namespace velto::app::voice_edit {

namespace {

struct Slot {
    std::mutex mu;
    std::optional<std::string> id;
};

Slot& slot(Question question) {
    static Slot local;
    static Slot cloud;
    return question == Question::Local ? local : cloud;
}

}  // namespace

void ask_question(Question question, std::string_view id) {
    auto& s = slot(question);
    std::lock_guard lock(s.mu);
    s.id = std::string(id);
}

bool question_is_for(Question question, const std::optional<std::string>& id) {
    if (!id) return false;
    auto& s = slot(question);
    std::lock_guard lock(s.mu);
    return s.id == *id;
}

void settings_changed(state::AppState& state, const core::settings::Settings& before,
                      const core::settings::Settings& after) {
    if (before.voiceEdit == after.voiceEdit && before.shortcut == after.shortcut &&
        before.voiceEditKeys == after.voiceEditKeys)
        return;
    using State = core::shortcuts::ShortcutMatcher::State;
    core::shortcuts::KeyList keys;
    if (after.voiceEdit) keys = core::shortcuts::voice_edit_keys(after);
    bool listening = false;
    state.voice_edit_keys.with([&](std::shared_ptr<shortcuts::LockedMatcher>& matcher) {
        if (!matcher) {
            // The key watch hears only the matcher it was started with: a new one waits for the
            // next start of the watch.
            matcher = std::make_shared<shortcuts::LockedMatcher>(std::move(keys));
            return;
        }
        std::lock_guard lock(matcher->mu);
        const auto was = matcher->matcher.state();
        listening = !matcher->matcher.keys().empty() && (was == State::Held || was == State::HandsFree);
        matcher->matcher = core::shortcuts::ShortcutMatcher(std::move(keys));
    });
    if (listening) state.voice_edit_tx->send(shortcuts::ShortcutEvent::Cancelled);
}

namespace detail {
void reset_questions() {
    for (auto q : {Question::Local, Question::Cloud}) {
        auto& s = slot(q);
        std::lock_guard lock(s.mu);
        s.id.reset();
    }
}
}  // namespace detail

}  // namespace velto::app::voice_edit
