#pragma once
// The application's own home page (the built-in page index.html) and where it shows: in the window
// "home" while no web window is open, else as a layer laid over the whole web window ("velto",
// else "velto-local"): "home-notice" when the application has something to tell or ask, and
// "your-velto" when the web page asks for it. Both layers run the same page and get the home
// window's commands by a permission set added once per run. Also the title-bar colours, first size
// and place every newly built window gets, and the events that tell pages what happens
// ("home-page", "dictation-phase", "mirt:app-shown").
//
// Threads: the home window and the notice layer are built on threads of their own (at most one
// notice-layer thread at a time, by an atomic flag), so a caller on any thread never waits for a
// webview to be built; window operations go to the shell, which carries them out on its event loop.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/state/app_state.h"
#include "app/ui/home_signals.h"
#include "app/ui/pill_geometry.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

// Tells the home page that it shows as a notice surface (the window or the layer).
inline constexpr std::string_view kNoticePageScript = "document.documentElement.classList.add('notice-page')";
inline constexpr platform::TitleBarColours kTitleBarColours{0xF6F5F1, 0x2B2D31, 0xE3E2DF};

// ---- Placement ----

// A window's first size and place on a monitor: the asked size (logical pixels) kept within the
// work area less 24 across and 64 down (never below 320 each way), centred on the work area but
// not left of or above it.
struct WindowPlacement {
    double width = 0;  // logical pixels
    double height = 0;
    double min_width = 0;  // the asked minimum, at most the window's size
    double min_height = 0;
    platform::WindowSize size;  // physical pixels
    platform::WindowPoint position;
    bool operator==(const WindowPlacement&) const = default;
};
WindowPlacement place_on(const MonitorArea& monitor, double width, double height, double min_width, double min_height);
// The centred position of a frame of this physical size (the outer frame once it is known).
platform::WindowPoint centred_on(const platform::WorkArea& work, platform::WindowSize size);

// Dresses and places a newly built window: title-bar colours, the tray refreshed, then the kept
// place of a web window, else the placement above on the foreground window's monitor (else the
// cursor's). Failures of single window operations are dropped.
void prepare_window(platform::App& app, std::string_view label, double width, double height, double min_width,
                    double min_height);

// Unminimises, shows, puts on top, focuses and takes back off the top the window; false when there is none.
bool raise_window_by_label(platform::App& app, std::string_view label);

// ---- The home page ----

// Brings the home page up where the person sees it: over an open web window as the notice layer
// (the home window is destroyed), else in the home window.
void show_home(platform::App& app);
// Raises the home window, or builds it on a thread of its own.
void open_home_window(platform::App& app);
// The body of the home-window thread.
void build_home_window(platform::App& app);
// The body of the notice-layer thread: shows the layer over the open web window ("velto", else
// "velto-local"); without one, or when the layer cannot be built, the home window opens instead.
// Clears the running flag when it ends.
void show_home_notice(platform::App& app);
// Raises the window's "home-notice" layer ("home-page" sent to it), or builds it afresh (one in
// another window is closed first); false when it could not be built (the error is logged).
bool show_notice_layer(platform::App& app, std::string_view window);
// Set while a notice-layer thread runs.
std::atomic<bool>& home_notice_running();
// Whether the home page still has something to ask: a quit question, the sign-out question, a
// meeting-consent notice or the crash-report question waits for the person.
bool home_has_question(const state::AppState& state);

// Shows the Your velto layer over the window; false when the window is not there or the layer
// cannot be built. Every call that finds the window raises the layer generation.
bool open_your_velto_layer(platform::App& app, std::string_view window);
// Adds the layers' permission set once per run; a failure is logged and tried again next time.
void grant_layer_commands(platform::App& app);

// A web window gained the focus: its page (only while it shows the expected origin) hears "mirt:app-shown".
void tell_app_shown(platform::App& app, std::string_view label);

namespace detail {
void reset_home_window();
// Waits (up to 10 s) until the threads that build the home window or its layer have ended.
void wait_for_home_threads();
}  // namespace detail

}  // namespace velto::app::ui
