#pragma once
// The voice-edit state that other parts share: the two question slots through which a voice edit
// asks the person, on the home page, whether a model on this PC or the service may rewrite their
// text, and the rebuild of the voice-edit keys when the settings change.
//
// Each slot has its own short-held lock; a slot only says which account was asked last (it is
// never emptied), the settings' answered lists say whether the question is still open. The key
// matcher is replaced under its own lock; the Cancelled event is sent after that lock is let go.
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/settings/settings.h"

namespace velto::app::voice_edit {

enum class Question : std::uint8_t { Local, Cloud };

// Puts the account into the question's slot.
void ask_question(Question question, std::string_view id);
// The slot holds exactly this id (false for none).
bool question_is_for(Question question, const std::optional<std::string>& id);

// After a stored settings change: when voice edit, the dictation shortcut or the voice-edit keys
// changed, replaces the voice-edit matcher (without keys while voice edit is off) and ends a
// voice edit that was being listened to with Cancelled.
void settings_changed(state::AppState& state, const core::settings::Settings& before,
                      const core::settings::Settings& after);

namespace detail {
// Empties both slots (tests only).
void reset_questions();
}  // namespace detail

}  // namespace velto::app::voice_edit
