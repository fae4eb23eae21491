#pragma once
// The home page's recent dictations: the list as it is kept, emptying it, and copying one old
// dictation to the clipboard. The history lock is held only to copy or to clear; the answer is
// written from the copy and the event sent after the lock is let go.
#include <expected>
#include <string>
#include <string_view>

#include "app/commands/args.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"
#include "platform/desktop.h"

namespace velto::app::commands {

// Every kept item, in the history's own order (newest first).
std::vector<core::history::HistoryItem> history_snapshot(state::AppState& state);
Json history_answer(const std::vector<core::history::HistoryItem>& items);

// Empties the history; on success every window gets "history-changed".
std::expected<void, std::string> clear_history(platform::App& app, state::AppState& state);

// A plain clipboard write of the text (what the clipboard held is not put back).
std::expected<void, std::string> copy_text(platform::Desktop& desktop, std::string_view text);

}  // namespace velto::app::commands
