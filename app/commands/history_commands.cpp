#include "app/commands/history_commands.h"
#include "app/windows/emit_to_all.h"

namespace velto::app::commands {

std::vector<core::history::HistoryItem> history_snapshot(state::AppState& state) {
    return state.history->with([](core::history::History& h) { return h.items(); });
}

Json history_answer(const std::vector<core::history::HistoryItem>& items) {
    // The history's own compact form is the answer's.
    return Json::parse(core::history::items_json(items));
}

std::expected<void, std::string> clear_history(platform::App& app, state::AppState& state) {
    auto cleared = state.history->with([](core::history::History& h) { return h.clear(); });
    if (!cleared) return cleared;
    windows::emit_to_all(app, "history-changed");
    return {};
}

std::expected<void, std::string> copy_text(platform::Desktop& desktop, std::string_view text) {
    auto window = desktop.open_clipboard_window();
    if (!window) return std::unexpected(window.error());
    if (auto offered = (*window)->offer_text(text, std::nullopt, platform::ExcludeFromMonitors::No); !offered)
        return offered;
    // The text stays on the clipboard after the window is gone; should that fail, dropping the
    // window still renders it.
    (void)(*window)->leave_text();
    return {};
}

}  // namespace velto::app::commands
