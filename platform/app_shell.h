#pragma once
// The application shell: windows with labels, the channel over which pages invoke named commands
// and receive named events, the tray icon and menu, single instance, deep links, notifications and
// opening links, and the event loop that owns the main thread. On Windows this is a webview shell;
// on Linux the dev shell (platform/dev_shell.h) keeps window records in memory and serves pages and
// the command channel over loopback HTTP.
#include <nlohmann/json.hpp>

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/pages_notice_words.h"
#include "platform/window_control.h"

namespace velto::platform {

// Objects keep their keys in the order they were written: answers have fixed key orders.
using Json = nlohmann::ordered_json;

class App;

// ---- Web windows ------------------------------------------------------------------------------
// A web window is a window whose webview shows outside pages (the web application). It is built
// from a record, keeps its own address, title and cookie jar (in its browser data folder, shared by
// every web window of that folder), and asks the application through its handlers. Handlers run on
// the main thread and answer at once.

enum class WebTheme { Light, Dark };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct WebWindowHandlers {
    // A top-level navigation is about to start (also one the application asked for): false refuses it.
    std::function<bool(App&, const std::string& url)> navigation;
    // The page asked for a new window (window.open, a link with a target): no window is ever made;
    // the handler may hand the address elsewhere.
    std::function<void(App&, const std::string& url)> new_window;
    // A download is about to start into `path` (the handler may change it): false cancels it.
    std::function<bool(App&, const std::string& url, std::filesystem::path& path)> download_requested;
    std::function<void(App&, const std::string& url, const std::filesystem::path& path, bool ok)> download_finished;
    // A page finished loading.
    std::function<void(App&, const std::string& url)> page_load;
    // The page's title changed: gives the text the title bar shows.
    std::function<std::string(App&, const std::string& page_title)> title_changed;
    // The page asks a question of the given kind (a permission, a dialog): gives the answer's code.
    std::function<int(App&, int kind)> question;
    // The window's webview was made again (the web runtime's browser process ended) and shows
    // nothing yet: the handler brings back `url`, the page it showed. Unset: the window goes back to
    // that address by itself.
    std::function<void(App&, const std::string& url)> made_again;
};

struct WebWindowSpec {
    std::string label;
    std::string url = "about:blank";  // the first address
    std::string title;
    double width = 800, height = 600;       // inner size, logical pixels
    double min_width = 0, min_height = 0;   // minimum inner size
    std::filesystem::path data_folder;      // the browser data folder; empty: the shell's default
    std::vector<std::string> init_scripts;  // run in this order in the top frame before any page script
    WebWindowHandlers handlers;
    bool visible = false;
};

// One cookie of a web window's browser profile.
struct WebCookie {
    std::string name;
    std::string value;
    std::string domain;  // without a leading dot
    std::string path = "/";
    bool http_only = false;
    bool secure = false;
    std::string same_site;                // "Lax", "Strict", "None" or empty
    std::optional<std::int64_t> expires;  // Unix seconds; none: a session cookie
    bool operator==(const WebCookie&) const = default;
};

// Reads a Set-Cookie text (name=value; attributes) into a cookie. Max-Age counts from `now` (Unix
// seconds). The domain is the Domain attribute, else `host`. An error names what does not read.
std::expected<WebCookie, std::string> parse_set_cookie(std::string_view text, std::string_view host, std::int64_t now);
// Whether the cookie goes with a request to the address (host, path, scheme and expiry at `now`).
bool cookie_matches(const WebCookie& cookie, std::string_view url, std::int64_t now);

enum class BrowsingData { All, Cookies };

// How a clear of the profile's browsing data ended, heard once: cleared; refused in the browser's
// own report (`error` gives its reason); or never started, a step before the browser took the
// request having failed (`error` says which). A request the shell drops (its webview went away)
// is never answered.
struct ClearEnd {
    enum class Kind { Cleared, Refused, NotStarted };
    Kind kind = Kind::Cleared;
    std::string error;
};
using ClearDone = std::function<void(const ClearEnd&)>;

// ---- Floating windows ----
// A window that floats above the others: no frame, a transparent background (only what its page
// draws shows), always on top, never focused (clicks do not activate the application), a fixed
// inner size in logical pixels, and out of the taskbar and the task switcher.
struct FloatingLook {
    double width = 0;
    double height = 0;
};

struct WindowSpec {
    std::string label;
    std::string url;  // a page of the application's own scheme ("velto://localhost/...") or an outside address
    std::string title;
    bool visible = true;
    std::optional<FloatingLook> floating;   // none: an ordinary framed window
    std::vector<std::string> init_scripts;  // run in this order in the top frame before any page script
};

struct WindowInfo {
    std::string label;
    std::string url;
    bool visible = false;
    bool focused = false;
    // Set for a layer (a child webview laid over a window): the label of its window.
    std::string parent;
};

// A layer: a second webview laid over a window's client area, with its own label and page. It lives
// as long as its window or until it is closed; the window's label calls reach it by its own label
// (show, hide, close, events, scripts), and its page's invokes carry the window's label with its own
// as the webview's.
struct LayerSpec {
    std::string label;
    std::string url;                        // a page of the application's own scheme
    std::vector<std::string> init_scripts;  // run in this order in the top frame before any page script
    // A top-level navigation of the layer is about to start: false refuses it. Unset: none goes.
    std::function<bool(const std::string& url)> navigation;
    std::filesystem::path data_folder;  // the browser data folder; empty: the shell's default
    WindowPoint position;               // in the window's client area, physical pixels
    WindowSize size;                    // physical pixels
};

struct WindowEvent {
    // Created comes once a window exists, from the event loop, before any other event of it.
    enum class Kind { Created, CloseRequested, Destroyed, Focused, Blurred, Moved, Resized };
    Kind kind;
    bool prevent_close = false;  // set by the hook to keep the window on a CloseRequested
};

struct RunEvent {
    enum class Kind { Ready, ExitRequested, Exit };
    Kind kind;
    std::optional<int> exit_code;  // ExitRequested: the code asked for, none when no code was given
    bool prevent_exit = false;     // set by the run callback to refuse an ExitRequested
};

// Whether the calling page is one of the application's own built-in pages or a remote page.
enum class PageKind { Local, Remote };

// A payload sent as raw bytes instead of a JSON object, with the request's headers.
struct RawBody {
    std::string bytes;
    std::multimap<std::string, std::string> headers;
};

// One command invocation of a page. Everything but the command and its payload is the shell's own
// record of who sent it (window, webview, page), never a value the page supplies.
struct InvokeRequest {
    std::string window;
    std::string webview;  // the calling webview's label; a window's own webview has the window's label
    // False when the calling webview is a layer inside another window rather than a window's own.
    bool webview_window = true;
    PageKind page = PageKind::Local;
    std::string url;  // the calling page's address
    // The calling frame's origin as the shell saw it (the IPC request's Origin); none when the shell
    // cannot tell.
    std::optional<std::string> origin;
    std::string command;
    Json args = Json::object();
    std::optional<RawBody> raw;  // set when the payload is a raw byte body
};
using InvokeResult = std::expected<Json, std::string>;
using Responder = std::function<void(InvokeResult)>;

// The answers the shell itself gives: a name no handler took, and a call the access check refused.
std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);

// Whether the calling page may have the opener open links: the application's say, by the shell's
// record of the caller (its page and origin).
using OpenerCheck = std::function<bool(App&, const InvokeRequest&)>;

// The opener's command that its link-click page script invokes, "plugin:opener|open_url" {"url"}:
// a shell with the opener answers it itself, for a page the shell served, before the access check
// (the access table grants no page anything of the opener, yet a clicked link must open). Only a
// caller `may_open` admits (none without it) has an address opened, and only one of the opener's
// default scope (http, https, mailto, tel) reaches `App::open_url`; any other is refused. Nothing
// when the call is not that command.
std::optional<InvokeResult> opener_command(App& app, const InvokeRequest& call, const OpenerCheck& may_open);

// A request of a page to the application's own scheme.
struct SchemeRequest {
    std::string window;
    std::string method;
    std::string path;  // with the query
    std::multimap<std::string, std::string> headers;
    std::string body;
};
struct SchemeResponse {
    int status = 404;
    std::string content_type = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
using SchemeResponder = std::function<void(SchemeResponse)>;

// ---- The tray icon and its menu ----
enum class TrayClick { LeftDown, LeftUp, RightUp, Double, Enter, Leave };

// An image as rows of pixels, top row first, 4 bytes a pixel in the order red, green, blue, alpha
// (not premultiplied). Empty (no pixels) stands for the program's own icon where an icon is asked for.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool empty() const { return rgba.empty(); }
    // Whether the pixels fill exactly width x height.
    bool whole() const {
        return width > 0 && height > 0 && rgba.size() == std::size_t{width} * std::size_t{height} * 4;
    }
    bool operator==(const IconImage&) const = default;
};

// One entry of a menu the shell shows: an item (an id, its text, whether it can be chosen), a
// separator, or a submenu (its text and its own entries; its id is not used). A text is shown the
// system's way: "&" underlines the next letter ("&&" shows one ampersand) and a tab starts the
// right-aligned column where a shortcut is written. Ids are unique within the whole menu.
struct MenuEntry {
    enum class Kind : std::uint8_t { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;
    std::string label;
    bool enabled = true;
    std::vector<MenuEntry> entries;  // a submenu's

    static MenuEntry item(std::string id, std::string label, bool enabled = true) {
        return MenuEntry{Kind::Item, std::move(id), std::move(label), enabled, {}};
    }
    static MenuEntry separator() { return MenuEntry{Kind::Separator, {}, {}, true, {}}; }
    static MenuEntry submenu(std::string label, std::vector<MenuEntry> entries, bool enabled = true) {
        return MenuEntry{Kind::Submenu, {}, std::move(label), enabled, std::move(entries)};
    }
    bool operator==(const MenuEntry&) const = default;
};
using Menu = std::vector<MenuEntry>;

// The item with this id anywhere in the menu (submenus included); nullptr when there is none.
const MenuEntry* find_menu_item(const Menu& menu, std::string_view id);
// Whether the menu is one the shells can show: every item with a non-empty id of at most 128 bytes
// that no other item has, every submenu with at least one entry. The error names the first fault.
std::expected<void, std::string> check_menu(const Menu& menu);

struct TrayIcon {
    std::string id;
    std::string tooltip;
    IconImage icon;  // empty: the program's own icon
    Menu menu;       // opens on a right click
    // Runs on the main thread with the id of an enabled item of the menu in place when it was chosen.
    std::function<void(App&, const std::string&)> on_menu;
    std::function<void(App&, TrayClick)> on_click;
};

// The deep-link service: the schemes it is set up with, the current links, and listeners for new ones.
class DeepLinks {
public:
    explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
    const std::vector<std::string>& schemes() const { return schemes_; }
    std::vector<std::string> current() const;
    // Makes these the current links and emits "deep-link://new-url" with them to every listener.
    void announce(App& app, std::vector<std::string> urls);
    void listen(std::function<void(App&, const std::vector<std::string>&)> listener);

private:
    std::vector<std::string> schemes_;
    mutable std::mutex mu_;
    std::vector<std::string> current_;
    std::vector<std::function<void(App&, const std::vector<std::string>&)>> listeners_;
};

// Managed state: one shared record per type for the whole run.
class StateRegistry {
public:
    // False (and the record is dropped) when one of this type is there already, or the registry
    // was closed.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lk(mu_);
        if (closed_) return false;
        return map_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lk(mu_);
        auto it = map_.find(std::type_index(typeid(T)));
        if (it == map_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }
    // Takes a share of every record of the other registry that this one has no record of the type of.
    void adopt(const StateRegistry& other) {
        if (&other == this) return;
        std::scoped_lock lk(mu_, other.mu_);
        for (const auto& [type, record] : other.map_) map_.try_emplace(type, record);
    }
    // Lets go of every record (outside the lock) and takes no more: a shell about to go drops its
    // records while its own members still stand.
    void close() {
        std::map<std::type_index, std::any> gone;
        {
            std::lock_guard lk(mu_);
            closed_ = true;
            gone.swap(map_);
        }
    }
    // Fetching a record that was never registered is a broken invariant.
    template <class T>
    std::shared_ptr<T> get() const {
        if (auto v = try_get<T>()) return v;
        missing(typeid(T).name());
    }

private:
    [[noreturn]] static void missing(const char* type);
    mutable std::mutex mu_;
    std::map<std::type_index, std::any> map_;
    bool closed_ = false;
};

// ---- The pointer, the monitors and events from pages ----
// One monitor: its whole rectangle, its work area (less the taskbar), both in physical
// virtual-screen pixels, and its scale (physical pixels per logical pixel).
struct MonitorInfo {
    WorkArea bounds;
    WorkArea work;
    double scale = 1.0;
    bool operator==(const MonitorInfo&) const = default;
};

// An event a page sends to the program (`window.__VELTO__.emit(event, payload)`): the label is the
// shell's record of the sending window, never a value the page supplies; the payload is the page's
// value as JSON text.
using PageEventHandler = std::function<void(App&, const std::string& label, const std::string& payload)>;

class PageEvents {
public:
    void listen(std::string event, PageEventHandler handler);
    // Hands the event to its listeners, in the order they listened; false when none listens.
    bool deliver(App& app, const std::string& label, const std::string& event, const std::string& payload);

private:
    std::mutex mu_;
    std::vector<std::pair<std::string, PageEventHandler>> handlers_;
};

// The application handle, handed to every hook and callback.
class App {
public:
    virtual ~App() = default;
    // Runs fn on the main thread's event loop.
    virtual void post(std::function<void()> fn) = 0;
    // Asks the event loop to end with this code.
    virtual void exit(int code) = 0;
    // Asks the event loop to end without a code (as when the last window closes); may be refused.
    virtual void request_exit() = 0;

    // False when a window with this label exists already.
    virtual bool create_window(const WindowSpec& window) = 0;
    virtual bool show_window(std::string_view label) = 0;
    virtual bool hide_window(std::string_view label) = 0;
    virtual bool close_window(std::string_view label) = 0;
    virtual std::vector<WindowInfo> windows() const = 0;
    // The place and capture protection of the window with this label; nullptr when there is no such
    // window or the shell offers no control over it. The control stays usable after the window is
    // gone: its calls then fail.
    virtual std::shared_ptr<WindowControl> window_control(std::string_view /*label*/) { return nullptr; }
    virtual void emit_to(std::string_view label, std::string_view event, Json payload) = 0;

    // Opens an address or a folder with the program the system chooses; the system's refusal (no
    // program for it, a folder that is not there) comes back as its text.
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
    // Opens a file with the program the system gives its kind.
    virtual std::expected<void, std::string> open_file(const std::filesystem::path& /*path*/) {
        return std::unexpected(std::string("this shell opens no files"));
    }
    // Shows the file's folder with the file selected.
    virtual std::expected<void, std::string> reveal_file(const std::filesystem::path& /*path*/) {
        return std::unexpected(std::string("this shell shows no folders"));
    }
    virtual void notify(std::string title, std::string body) = 0;
    // Why this shell shows no pages at all (the system's web runtime is missing), in a sentence that
    // says where to get it; none while it shows them. Without pages, floating windows never show.
    virtual std::optional<std::string> pages_unavailable() const { return std::nullopt; }
    // Runs a script in the page of the window; false when there is no such window or the shell cannot.
    virtual bool eval_script(std::string_view /*label*/, std::string_view /*script*/) { return false; }

    // Local origin: the window theme of a window's webview; false when there is no such window or the
    // shell cannot set it.
    enum class WindowTheme { Light, Dark };
    virtual bool set_window_theme(std::string_view /*label*/, WindowTheme /*theme*/) { return false; }
    // Puts the tray icon in place (one with the same id is replaced).
    virtual void set_tray(TrayIcon icon) = 0;
    // Whether a tray icon with this id is in place.
    virtual bool has_tray(std::string_view /*id*/) const { return false; }
    // Change the tray icon with this id; each fails when there is none, or the system refuses.
    virtual std::expected<void, std::string> set_tray_menu(std::string_view /*id*/, Menu /*menu*/) {
        return std::unexpected(std::string("this shell has no tray icon"));
    }
    virtual std::expected<void, std::string> set_tray_tooltip(std::string_view /*id*/, std::string /*tooltip*/) {
        return std::unexpected(std::string("this shell has no tray icon"));
    }
    // An empty image puts the program's own icon back.
    virtual std::expected<void, std::string> set_tray_icon(std::string_view /*id*/, IconImage /*icon*/) {
        return std::unexpected(std::string("this shell has no tray icon"));
    }
    // The small image over the taskbar button of the window with this label; none takes it off.
    virtual std::expected<void, std::string> set_taskbar_overlay(std::string_view /*label*/,
                                                                 std::optional<IconImage> /*icon*/) {
        return std::unexpected(std::string("this shell has no taskbar overlays"));
    }

    // Web windows (see WebWindowSpec). Each call fails (or answers none) when no web window has the
    // label, or when the shell has no web windows.
    virtual std::expected<void, std::string> create_web_window(const WebWindowSpec& /*window*/) {
        return std::unexpected(std::string("this shell has no web windows"));
    }
    // Whether the window with this label is a web window (one being built or taken down is not).
    virtual bool is_web_window(std::string_view /*label*/) const { return false; }
    // Sends the window to the address; the navigation handler is asked first, as for a page's own.
    virtual std::expected<void, std::string> navigate(std::string_view /*label*/, std::string_view /*url*/) {
        return std::unexpected(std::string("no such web window"));
    }
    virtual std::optional<std::string> current_url(std::string_view /*label*/) const { return std::nullopt; }
    virtual std::expected<void, std::string> set_cookie(std::string_view /*label*/, const WebCookie& /*cookie*/) {
        return std::unexpected(std::string("no such web window"));
    }
    // The cookies the window's profile would send to the address.
    virtual std::expected<std::vector<WebCookie>, std::string> cookies_for(std::string_view /*label*/,
                                                                           std::string_view /*url*/) {
        return std::unexpected(std::string("no such web window"));
    }
    // Asks the profile of the webview with the label (a window's or a layer's) to clear its browsing
    // data; `done` hears how it ended, on the main thread. False when the request could not be sent.
    virtual bool clear_browsing_data(std::string_view /*label*/, BrowsingData /*what*/, ClearDone /*done*/) {
        return false;
    }
    virtual std::expected<bool, std::string> is_visible(std::string_view label) const {
        for (const auto& w : windows())
            if (w.label == label) return w.visible;
        return std::unexpected(std::string("no such window"));
    }
    // Unminimises, shows and focuses the window.
    virtual bool raise(std::string_view label) { return show_window(label); }
    // Lays a new layer over the window; fails when the window is not there, a window or layer has the
    // label already, or the shell has no layers.
    virtual std::expected<void, std::string> add_layer(std::string_view /*window*/, const LayerSpec& /*layer*/) {
        return std::unexpected(std::string("this shell has no layers"));
    }
    // Gives the layer the keyboard focus (and shows it); false when there is no such layer.
    virtual bool focus_layer(std::string_view /*label*/) { return false; }
    // Window: the native window's background; webview: the webview's default background.
    enum class Surface { Window, Webview };
    virtual std::expected<void, std::string> set_background(std::string_view /*label*/, Surface /*surface*/,
                                                            Rgba /*colour*/) {
        return std::unexpected(std::string("no such web window"));
    }
    virtual std::expected<WebTheme, std::string> theme(std::string_view /*label*/) const {
        return std::unexpected(std::string("no such window"));
    }
    virtual std::expected<void, std::string> set_theme(std::string_view /*label*/, WebTheme /*theme*/) {
        return std::unexpected(std::string("no such window"));
    }
    // The deep-link service, or nullptr when it was not registered.
    virtual DeepLinks* deep_links() = 0;

    StateRegistry& state() { return state_; }

    // ---- The pointer, the monitors and events from pages ----
    // The mouse cursor's position in physical virtual-screen pixels.
    virtual std::expected<WindowPoint, std::string> cursor_position() const {
        return std::unexpected(std::string("no pointer here"));
    }
    // Every monitor, in the system's order.
    virtual std::expected<std::vector<MonitorInfo>, std::string> monitors() const {
        return std::unexpected(std::string("no monitors here"));
    }
    // The listeners of events that pages send; shells deliver to them on the event loop.
    PageEvents& page_events() { return page_events_; }

private:
    StateRegistry state_;
    PageEvents page_events_;
};

class Shell {
public:
    virtual ~Shell() = default;
    // True when a running copy took this start's arguments: run() then ends at once with 0.
    virtual bool handed_over() const = 0;
    virtual App& app() = 0;
    // Runs the event loop on the calling (main) thread until the application exits; gives the exit code.
    virtual int run(std::function<void(App&, RunEvent&)> callback) = 0;
    // Where a developer reaches the shell's own controls, without any secret (fit for the log);
    // empty when the shell has no such place.
    virtual std::string controls_address() const { return {}; }
};

// The start argument that shows velto through the dev shell (platform/dev_shell/dev_shell.h) instead
// of webview windows: `velto.exe --dev-shell`. On Linux the dev shell is the only shell.
inline constexpr std::string_view kDevShellArgument = "--dev-shell";
// Takes the shell's own start arguments out of a start's arguments, so that the application (and a
// hand-over to a running copy) sees only velto's own; the shell built afterwards follows them.
std::vector<std::string> take_shell_arguments(std::vector<std::string> args);
// Whether a start asked for the dev shell (take_shell_arguments took its argument out).
bool dev_shell_asked();

// What the shell takes from the built-in configuration.
struct ShellConfig {
    std::string identifier;                      // names the per-user single-instance folder
    std::vector<std::string> deep_link_schemes;  // schemes of the deep-link service
    std::filesystem::path log_file;              // shown to a developer; empty when there is none
    // The web API origin of this run: a dev shell hands the words it speaks into its simulated
    // microphone to a development service there (only to one on this machine).
    std::string service_origin;
    // The browser profile folder of every webview of the run (the run's data folder holds it, so
    // that each server keeps its own); empty: "EBWebView" in the application's local data folder.
    std::filesystem::path profile_folder;
    // How long a thread waits for the window thread to come to its question before it gives the
    // question up (a question given up never runs); tests hold the window thread past a shorter one.
    std::chrono::milliseconds answer_time{std::chrono::seconds(10)};
};

// Services, hooks and handlers are registered in order; the order is kept for inspection.
class Builder {
public:
    using SecondStartHook = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
    using SchemeHandler = std::function<void(App&, SchemeRequest, SchemeResponder)>;
    // Answers a request of a local window for a file of the application's own origin (the path
    // with its query); called on any thread, so it must not touch the application's state.
    using OwnPages = std::function<SchemeResponse(std::string_view path)>;
    // Takes an invoke that passed the access check; false when no command of that name exists.
    using InvokeHandler = std::function<bool(App&, InvokeRequest, Responder)>;
    // Whether the caller may invoke the command; checked before the handler. Without one, every
    // invoke is refused.
    using AccessCheck = std::function<bool(const InvokeRequest&)>;
    using SetupHook = std::function<std::expected<void, std::string>(App&)>;
    using PageLoadHook = std::function<void(App&, const std::string& label)>;
    using WindowEventHook = std::function<void(App&, const std::string& label, WindowEvent&)>;
    // A line for the program's log when the shell's web runtime fails after the start (a webview
    // not made, the environment not started, its browser process ended), with the runtime's
    // answer; on the main thread. Also the line about a window thread that did not come to a
    // question in time (ShellConfig::answer_time), on the thread that asked it.
    using PagesTroubleHook = std::function<void(App&, const std::string& line)>;
    // A line for the program's log about the web runtime that tells of no trouble: which runtime
    // shows the windows, on each start of it. Unset: such lines go to the trouble hook.
    using PagesNoteHook = std::function<void(App&, const std::string& line)>;
    // The notice's words in the interface language of the moment (asked each time the notice is
    // shown); on the main thread. Unset: the shell's own English words.
    using PagesNoticeWordsHook = std::function<PagesNoticeWords(App&)>;

    // `args`: this process's arguments, the program path first (handed over on a second start).
    explicit Builder(std::vector<std::string> args) : args_(std::move(args)) {}

    Builder& single_instance(SecondStartHook hook);
    Builder& uri_scheme(std::string scheme, SchemeHandler handler);
    Builder& own_pages(OwnPages pages);
    Builder& deep_links();
    // The opener with its link-click page script; `may_open` says which callers it opens links for.
    Builder& opener(std::string page_script, OpenerCheck may_open);
    Builder& notifications(std::string page_script);
    Builder& updater();
    Builder& access_check(AccessCheck check);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_page_load(PageLoadHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& on_pages_trouble(PagesTroubleHook hook);
    Builder& on_pages_note(PagesNoteHook hook);
    Builder& pages_notice_words(PagesNoticeWordsHook hook);

    // Names of what was registered, in order ("single-instance", "uri-scheme:velto", ...).
    const std::vector<std::string>& registrations() const { return registrations_; }

    // Builds the shell; the set-up hook runs here. An error is the shell's start failure.
    std::expected<std::unique_ptr<Shell>, std::string> build(const ShellConfig& config);

    struct Parts {
        std::vector<std::string> args;
        SecondStartHook second_start;
        bool single_instance = false;
        std::map<std::string, SchemeHandler> schemes;
        OwnPages own_pages;
        bool deep_links = false;
        std::vector<std::string> page_scripts;
        bool opener = false;
        OpenerCheck may_open;
        bool updater = false;
        AccessCheck access;
        InvokeHandler invoke;
        SetupHook setup;
        PageLoadHook page_load;
        WindowEventHook window_event;
        PagesTroubleHook pages_trouble;
        PagesNoteHook pages_note;
        PagesNoticeWordsHook pages_notice_words;
    };

private:
    std::vector<std::string> args_;
    std::vector<std::string> registrations_;
    Parts parts_;
};

}  // namespace velto::platform
