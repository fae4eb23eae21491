#pragma once
// `notice_done`: the home page has shown what it had to show and asks to be taken away. From the
// "home-notice" layer the layer closes and the web page under it gets the focus; from the "home"
// window the window hides and, for a signed-in person with no web window, the local screens open.
// While the home still has a question to ask, the page is only told to show its home section.
//
// What the command needs of the home window (whether a question waits, the webviews of a window,
// closing and focusing one) sits behind `HomeWindow`, so that the window code that owns the layers
// provides it; the form here works on the shell's windows, where every webview is a window of its
// own. Window operations that fail are dropped.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

inline constexpr std::string_view kNotFromThisPage = "not from this page";

class HomeWindow {
public:
    virtual ~HomeWindow() = default;
    // A quit question, a sign-out question or a crash-report question waits for the person.
    virtual bool has_question(platform::App& app, state::AppState& state);
    // The labels of the webviews the window holds, in no fixed order.
    virtual std::vector<std::string> webviews_in(platform::App& app, std::string_view window);
    virtual bool close_webview(platform::App& app, std::string_view label);
    virtual bool focus_webview(platform::App& app, std::string_view label);
    // Opens the person's local screens (blocking until the window is made).
    virtual void open_screens_window(platform::App& app);
};

// The process's home window operations (this form until the window code installs its own).
std::shared_ptr<HomeWindow> home_window();
void set_home_window(std::shared_ptr<HomeWindow> replacement);

// The caller is the webview `caller` inside the window `window`.
std::expected<void, std::string> notice_done(platform::App& app, state::AppState& state, std::string_view window,
                                             std::string_view caller, HomeWindow& home);

}  // namespace velto::app::commands
