/*
 * Answers the home page's request to be taken away by closing its layer or hiding its window,
 * unless a question still waits. The command reaches questions, layers and focus through the
 * HomeWindow passed in, whose default methods work on the shell's window list. The process-wide
 * instance sits in one slot behind a mutex and can be replaced at run time.
 */
#include "app/commands/notice_done.h"

#include <mutex>

#include "app/state/subsystems.h"
#include "app/ui/home_signals.h"
#include "app/ui/home_window.h"
#include "app/windows/home_marks.h"
#include "app/windows/interface_opener.h"

namespace velto::app::commands {
namespace {

bool window_exists(platform::App& app, std::string_view label) {
    for (const auto& w : app.windows())
        if (w.label == label) return true;
    return false;
}

std::mutex g_mu;
// Call with g_mu held. The pointer is allocated once and never freed, so it stays usable while
// other statics are destroyed at exit.
std::shared_ptr<HomeWindow>& slot() {
    static auto* s = new std::shared_ptr<HomeWindow>(std::make_shared<HomeWindow>());
    return *s;
}

}  // namespace

// Hands out a shared copy, so a caller keeps its form alive even when another one is installed
// meanwhile.
std::shared_ptr<HomeWindow> home_window() {
    std::lock_guard lk(g_mu);
    return slot();
}

// A null replacement puts the default form back, so the slot is never empty.
void set_home_window(std::shared_ptr<HomeWindow> replacement) {
    std::lock_guard lk(g_mu);
    slot() = replacement ? std::move(replacement) : std::make_shared<HomeWindow>();
}

bool HomeWindow::has_question(platform::App&, state::AppState& state) { return ui::home_has_question(state); }

std::vector<std::string> HomeWindow::webviews_in(platform::App& app, std::string_view window) {
    if (!window_exists(app, window)) return {};
    // The window's own webview first, then its layers.
    std::vector<std::string> out{std::string(window)};
    for (const auto& w : app.windows())
        if (w.parent == window) out.push_back(w.label);
    return out;
}

bool HomeWindow::close_webview(platform::App& app, std::string_view label) { return app.close_window(label); }
// Tries the label as a layer first and raises it as a window only when that fails.
bool HomeWindow::focus_webview(platform::App& app, std::string_view label) {
    return app.focus_layer(label) || app.raise(label);
}
void HomeWindow::open_screens_window(platform::App& app) { windows::open_interface(app, std::nullopt); }

std::expected<void, std::string> notice_done(platform::App& app, state::AppState& state, std::string_view window,
                                             std::string_view caller, HomeWindow& home) {
    if (caller != ui::kHomeNotice && caller != state::kHomeWindow)
        return std::unexpected(std::string(kNotFromThisPage));
    if (home.has_question(app, state)) {
        ui::emit_to_home(app, "home-page");
        return {};
    }
    // Reached only when no question waits; the early return above leaves the page request
    // standing.
    windows::clear_page_requested();
    if (caller == ui::kHomeNotice) {
        (void)home.close_webview(app, caller);
        // The layer is closed first; then the first remaining webview other than "your-velto" and
        // the notice gets the focus, and the loop stops there.
        for (const auto& label : home.webviews_in(app, window)) {
            if (label == "your-velto" || label == ui::kHomeNotice) continue;
            (void)home.focus_webview(app, label);
            break;
        }
        return {};
    }
    const bool signed_in = state.session && state.session->is_signed_in();
    if (window_exists(app, state::kHomeWindow)) (void)app.hide_window(state::kHomeWindow);
    if (!signed_in) return {};
    // Goes by the window list alone, so a web window that exists but is hidden also keeps the
    // local screens from opening.
    if (!window_exists(app, "velto") && !window_exists(app, "velto-local")) home.open_screens_window(app);
    return {};
}

}  // namespace velto::app::commands
