#pragma once
// The web content of one native window through the WebView2 runtime. The runtime is found at run
// time (WebviewRuntime::load, webview_runtime_lookup.h), its entry point looked up by name; a machine
// without it gets a clear refusal, which says whether the runtime itself is installed, and the
// shell's windows stay native and empty. One environment per process (its
// profile folder given at load); each window's controller and webview come later, on the main thread's message loop,
// and the window navigates once they are there.
//
// Pages of the application's own scheme ("velto://localhost/a") are served to the webview as
// "https://velto.localhost/a": the runtime asks for every request under that address, and the
// shell answers it. Pages talk to the shell with window.chrome.webview messages (JSON), which only
// the top-level document of a webview can send here.
//
// Everything here runs on the main (window) thread, which must be in a single-threaded apartment.
#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace velto::platform {

// "velto://localhost/a?b" -> "https://velto.localhost/a?b"; other addresses stay as they are.
std::string webview_address(std::string_view url);
// The way back, for the addresses a webview reports; none for an address of another origin.
std::optional<std::string> own_scheme_address(std::string_view webview_url);
// The origin of an address ("https://velto.localhost" for "https://velto.localhost/a"), lower-cased
// scheme and host; empty when it has none.
std::string address_origin(std::string_view url);

// The version of the Evergreen WebView2 runtime installed for this machine or this person, as its
// installer records it in the registry ("pv" below EdgeUpdate's Clients key of the runtime); none
// when it is not installed.
std::optional<std::string> installed_webview_runtime();
// Where the person gets the WebView2 runtime (its publisher's download page).
inline constexpr const char* kWebviewRuntimePage = "https://developer.microsoft.com/microsoft-edge/webview2/";
// Why velto's windows cannot show their pages, as the person is told it beside a link to the
// runtime's download page: no runtime; only one older than velto takes (its version); a fixed
// folder the setting names that holds none; one installed that did not start (its version, when
// known); or one that stopped working after the start.
struct RuntimeTrouble {
    // WindowGivenUp: the runtime runs, but one window's webview could not be made (that window alone).
    enum class Kind { NotInstalled, TooOld, FixedFolderEmpty, DidNotStart, Stopped, WindowGivenUp };
    Kind kind = Kind::NotInstalled;
    std::string version;
    std::string folder;
};
// The person's words for it (`words`' texts, the English ones where a text is empty), the marks filled.
std::string webview_runtime_notice(const RuntimeTrouble& trouble, const PagesNoticeWords& words = {});
// The notice's words: the given ones, each empty text filled with velto's English one.
PagesNoticeWords notice_words_or_english(PagesNoticeWords words);
// What this PC holds when no runtime could be started: the fixed folder the setting names, the
// runtimes the registry records and the version the runtime's installer records.
RuntimeTrouble runtime_trouble_at_start();

// The browser process's ends a run lives through: the webviews are made again after an end, but a
// second end within `span` of the one before gives up (the runtime keeps failing). Ends further
// apart are each started again.
class BrowserEnds {
public:
    explicit BrowserEnds(std::chrono::steady_clock::duration span = std::chrono::hours(1)) : span_(span) {}
    // One more end at `now`: true when the webviews are made again, false when the run gives up.
    bool start_again(std::chrono::steady_clock::time_point now);

private:
    std::chrono::steady_clock::duration span_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

struct WebviewEvents {
    // A message of the page (its JSON) and the address of the page that sent it.
    std::function<void(std::string json, std::string source)> on_message;
    std::function<void()> on_page_loaded;
    // A request for an address under the own-scheme origin: the method, path with query and body.
    std::function<void(SchemeRequest request, SchemeResponder respond)> on_own_request;
    // The page asked to close its window (window.close()).
    std::function<void()> on_close_requested;
    // A top-level navigation is about to start: false cancels it. Unset: every navigation goes.
    std::function<bool(std::string url)> on_navigation_starting;
    // The page asked for a new window: none is made (the request counts as handled).
    std::function<void(std::string url)> on_new_window;
    // The page's title changed.
    std::function<void(std::string title)> on_title_changed;
    // A download is about to start from `url` into `path` (the runtime's choice, in the Downloads
    // folder; the handler may change it): false cancels it. Unset: the runtime's own handling.
    std::function<bool(std::string url, std::filesystem::path& path)> on_download_starting;
    // A download that went ahead ended: saved into `path`, or not (`ok` false).
    std::function<void(std::string url, std::filesystem::path path, bool ok)> on_download_finished;
    // This webview could not be made twice in a row (what failed, in a phrase): it shows nothing,
    // and the other webviews of the environment keep their pages. A first failure only makes it
    // once more.
    std::function<void(std::string what)> on_given_up;
};

class Webview {
public:
    virtual ~Webview() = default;
    // The webview takes the window's client area.
    virtual void fit(RECT client) = 0;
    virtual void set_visible(bool visible) = 0;
    // The page's background becomes transparent where it draws nothing (a floating window's).
    virtual void make_transparent() {}
    // Sends a JSON message to the page; false while the page is not there.
    virtual bool post_json(std::string_view json) = 0;
    virtual bool execute_script(std::string_view script) = 0;
    // The address the page shows now, in the application's own terms (see own_scheme_address).
    virtual std::string address() const = 0;
    // Starts a navigation (NavigationStarting is asked first); false when the webview is not there.
    virtual bool navigate(std::string_view url) = 0;
    // Through the profile's cookie manager; the error says why not.
    virtual std::expected<void, std::string> set_cookie(const WebCookie& cookie) = 0;
    // Asks the webview's profile to clear its browsing data (everything, or the cookies only);
    // `done` hears how it ended, later on this thread.
    virtual void clear_browsing_data(BrowsingData what, ClearDone done) = 0;
    virtual bool set_background(Rgba colour) = 0;
    // Gives the webview the keyboard focus.
    virtual void focus() = 0;
};

// What the runtime tells the shell after the start, on the main thread.
struct RuntimeEvents {
    // A line for the log: a way to the runtime that failed, or a webview that could not be made,
    // with the runtime's HRESULT.
    std::function<void(std::string line)> on_trouble;
    // No page can be shown from here on: no environment could be made (what failed, in a phrase).
    // A webview that cannot be made is its own window's trouble (WebviewEvents::on_given_up).
    std::function<void(std::string what)> on_lost;
    // The runtime's browser process ended: the webviews of this environment went with it. Once per
    // environment.
    std::function<void(std::string what)> on_browser_exited;
    // An environment started: which runtime runs velto's windows (its version, channel, place and
    // library), a line for the log.
    std::function<void(std::string line)> on_started;
    // Other lines for the log about the runtime taken: a relative fixed folder and the folder it
    // names, the preview channels asked for first.
    std::function<void(std::string line)> on_note;
};

class WebviewRuntime {
public:
    // Finds the runtime and asks for the environment (completed later on the message loop): the
    // fixed-version folder a setting names; else the runtimes the registry records, in the search
    // order (webview_runtime_lookup.h), through their own entry point; else the loader DLL beside
    // velto.exe (only there: no search of the working folder or the path). A way that fails goes on
    // to the next, also when the environment's completion reports the failure. The error says what
    // is missing, in a sentence.
    static std::expected<std::shared_ptr<WebviewRuntime>, std::string> load(const std::filesystem::path& profile,
                                                                            RuntimeEvents events = {});
    virtual ~WebviewRuntime() = default;
    // A webview for the window, showing `url` once it is ready; `scripts` run first in every page.
    virtual std::unique_ptr<Webview> attach(HWND window, std::string url, std::vector<std::string> scripts,
                                            WebviewEvents events) = 0;
};

}  // namespace velto::platform
