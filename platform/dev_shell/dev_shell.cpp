#include "platform/dev_shell/dev_shell.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/audio_host.h"
#include "platform/command_channel.h"
#include "platform/cookie_header.h"
#include "platform/dev_shell/cookie_jar.h"
#include "platform/dev_shell/desktop_routes.h"
#include "platform/dev_shell/dev_popup_menu.h"
#include "platform/dev_shell/dev_window.h"
#include "platform/dev_shell/front_door.h"
#include "platform/dev_shell/host.h"
#include "platform/dev_shell/index_page.h"
#include "platform/dev_shell/named_task_queue.h"
#include "platform/dev_shell/recorder_routes.h"
#include "platform/dev_shell/shell_routes.h"
#include "platform/dev_shell/shell_script.h"
#include "platform/dev_shell/shown_desktop.h"
#include "platform/dev_shell/stop_signals.h"
#include "platform/dev_shell/toast_view.h"
#include "platform/dev_shell/web_view.h"
#include "platform/exclusive_port.h"
#include "platform/file.h"
#include "platform/json_limits.h"
#include "platform/json_object.h"
#include "platform/known_folders.h"
#include "platform/page_arguments.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/raw_body_json.h"
#include "platform/sim/microphone_users.h"
#include "platform/sim/recorder.h"
#include "platform/single_instance.h"
#include "platform/toast.h"
#include "platform/tree_removal.h"

namespace velto::platform::dev_shell {

namespace {

// The longest request body the shell reads (a command's arguments or raw bytes): a page's message.
constexpr std::size_t kBodyLimit = kPageMessageByteLimit;

std::string random_hex(std::size_t bytes) {
    std::vector<std::byte> buf(bytes);
    if (!system_random().fill(buf)) {
        std::fprintf(stderr, "no random bytes for the dev shell's tokens\n");
        std::abort();
    }
    std::string out;
    for (auto b : buf) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Pages load their own files (styles, scripts, pictures) by relative addresses that cannot carry
// the token; the page's answer sets it as a cookie limited to that window's path instead.
constexpr std::string_view kPageCookie = "velto_page_token";

enum class TokenInCookie : bool { No, Yes };

std::string request_token(const httplib::Request& req, TokenInCookie cookie) {
    if (req.has_header("X-Velto-Token")) return req.get_header_value("X-Velto-Token");
    if (req.has_param("token")) return req.get_param_value("token");
    if (cookie == TokenInCookie::Yes)
        if (auto value = cookie_value(req.get_header_value("Cookie"), kPageCookie)) return *value;
    return {};
}

// The path part of an address of the application's own scheme ("velto://localhost/a/b" -> "/a/b").
std::string own_path(const std::string& url) {
    auto p = url.find("://");
    if (p == std::string::npos) return "/";
    auto slash = url.find('/', p + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

// The running copy's control address, beside its instance socket, for a second start to print.
constexpr std::string_view kAddressFile = "dev-shell-address";
// Beside it, the control token as a header line for the person's curl (-H @file), so that the token
// never stands in a command line another user of the PC can read.
constexpr std::string_view kTokenHeaderFile = "dev-shell-token.header";

// The address the running copy wrote, when it is one of a dev shell on this machine.
std::optional<std::string> read_running_address(const std::filesystem::path& path) {
    const auto text = read_whole(path, 4096);
    if (!text) return std::nullopt;
    const std::string line = text->substr(0, text->find('\n'));
    if (line.size() > 200 || !line.starts_with("http://127.0.0.1:")) return std::nullopt;
    return line;
}

// A POST without a length and without chunks has no body; the HTTP library would otherwise wait for
// the client to close the connection, then answer 400.
void assume_empty_body(const httplib::Request& req) {
    if (req.method != "POST" || req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) return;
    // The request is the server's own (not const) object; the pre-routing hook only sees it as const.
    const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
}

// The title bar's colours as "#RRGGBB" texts; null until the program sets them.
Json title_bar_json(const std::optional<TitleBarColours>& colours) {
    if (!colours) return nullptr;
    const auto hex = [](std::uint32_t rgb) { return fmt::format("#{:06X}", rgb & 0xFFFFFFu); };
    return Json{{"caption", hex(colours->caption)}, {"text", hex(colours->text)}, {"border", hex(colours->border)}};
}

// A window's outer frame for the window list; null once the window is gone.
Json place_json(const WindowControl& place) {
    const auto at = place.outer_position();
    const auto size = place.outer_size();
    const auto maximized = place.is_maximized();
    if (!at || !size || !maximized) return nullptr;
    return Json{
        {"x", at->x}, {"y", at->y}, {"width", size->width}, {"height", size->height}, {"maximized", *maximized}};
}

// A web window's webview as the dev shell keeps it: the record it was built from, the address and
// title it shows, the scripts the application ran in it, its colours and theme.
struct WebRecord {
    WebWindowSpec described;
    std::string title;
    std::vector<std::string> scripts_run;
    std::optional<Rgba> window_background;
    std::optional<Rgba> webview_background;
    WebTheme theme = WebTheme::Light;
    // The navigation velto asked for last, which a browser showing the window loads without asking
    // again, and how many velto asked for.
    std::optional<std::string> asked;
    std::uint64_t asked_count = 0;
    // The address velto sent the window to last, once the window loaded it itself and went on to
    // another (a hand-over); whether that load is under way.
    std::optional<std::string> loaded_from;
    bool loading = false;
};

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Json rgba_json(const std::optional<Rgba>& c) {
    if (!c) return nullptr;
    return Json::array({c->r, c->g, c->b, c->a});
}

// A layer's own settings, kept with its record.
struct LayerRecord {
    std::function<bool(const std::string&)> navigation;
    WindowPoint position;
    WindowSize size;
};

// What the next clear of the browsing data does: clears and reports, fails, or never reports.
enum class NextClear { Clear, Fail, Silent };

struct Window {
    std::string id;
    WindowInfo info;
    // Set for a layer laid over a window (info.parent names the window).
    std::shared_ptr<LayerRecord> layer;
    // A plain window's or a layer's initialisation scripts.
    std::vector<std::string> init_scripts;
    std::shared_ptr<dev_shell::DevWindow> place;
    // Set for a web window: what its webview shows and was given.
    std::shared_ptr<WebRecord> web;
    std::deque<Json> events;
    std::uint64_t next_seq = 1;
    std::optional<App::WindowTheme> theme;  // none until the application sets one
    std::optional<IconImage> overlay;       // the image over its taskbar button
};

// An image as JSON: its size and its pixels' bytes (R, G, B, A, row after row); null when empty.
Json icon_json(const IconImage& icon) {
    if (icon.empty()) return nullptr;
    return Json{{"width", icon.width}, {"height", icon.height}, {"rgba", icon.rgba}};
}

// A label as the menu shows it ("&&" one ampersand, a lone "&" only underlines), with its shortcut
// column after a tab.
std::string menu_label_json(std::string_view label) {
    auto [text, shortcut] = shown_label(label);
    return shortcut.empty() ? text : text + "\t" + shortcut;
}

Json menu_json(const Menu& menu) {
    Json out = Json::array();
    for (const auto& e : menu) {
        switch (e.kind) {
            case MenuEntry::Kind::Item:
                out.push_back(
                    Json{{"kind", "item"}, {"id", e.id}, {"label", menu_label_json(e.label)}, {"enabled", e.enabled}});
                break;
            case MenuEntry::Kind::Separator: out.push_back(Json{{"kind", "separator"}}); break;
            case MenuEntry::Kind::Submenu:
                out.push_back(Json{{"kind", "submenu"},
                                   {"label", menu_label_json(e.label)},
                                   {"enabled", e.enabled},
                                   {"entries", menu_json(e.entries)}});
                break;
        }
    }
    return out;
}

// The ids of the menu's items, submenus' included, in order.
std::vector<std::string> menu_item_ids(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu) {
        if (e.kind == MenuEntry::Kind::Item) out.push_back(e.id);
        if (e.kind == MenuEntry::Kind::Submenu)
            for (auto& id : menu_item_ids(e.entries)) out.push_back(std::move(id));
    }
    return out;
}

// The tray icon as GET /shell/tray gives it; "icon" is null while the program's own icon shows.
Json tray_json(const TrayIcon& tray) {
    return Json{
        {"id", tray.id}, {"tooltip", tray.tooltip}, {"icon", icon_json(tray.icon)}, {"menu", menu_json(tray.menu)}};
}

// The origin part ("scheme://host[:port]") of an address; the address itself when it has no path.
std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, url.find_first_of("/?#", scheme_end + 3)));
}

class DevShell final : public Shell, public App, private WebViewHost {
public:
    DevShell(Builder::Parts parts, ShellConfig config)
        : parts_(std::move(parts)),
          config_(std::move(config)),
          page_token_(random_hex(16)),
          control_token_(random_hex(16)) {
        if (parts_.deep_links) deep_links_ = std::make_unique<DeepLinks>(config_.deep_link_schemes);
        menus_ = std::make_shared<DevPopupMenus>(
            [this](std::string_view label) { return with_window(label, [](Window&) {}); });
        state().manage<PopupMenus>(menus_);
    }

    ~DevShell() override {
        stop_signals_.reset();
        stop_server();
        forget_address();
    }

    std::expected<void, std::string> start() {
        if (parts_.single_instance) {
            auto folder = runtime_dir();
            if (!folder) return std::unexpected(folder.error());
            SecondStart self{parts_.args, working_folder()};
            SingleInstance::Callbacks cb;
            cb.on_second_start = [this](SecondStart s) {
                post([this, s = std::move(s)]() mutable {
                    if (parts_.second_start) parts_.second_start(*this, std::move(s.args), std::move(s.working_dir));
                });
            };
            cb.on_refused = [](std::string why) { std::fprintf(stderr, "single instance: %s\n", why.c_str()); };
            auto inst = SingleInstance::start(*folder / config_.identifier, self, std::move(cb));
            if (!inst) return std::unexpected(inst.error());
            // Another copy runs and could not take this start: it ends with the reason (see
            // kNotHandedOver), which the application tells apart from a failure.
            if ((*inst)->role() == SingleInstance::Role::NotHandedOver) return std::unexpected((*inst)->refusal());
            if ((*inst)->role() == SingleInstance::Role::HandedOver) {
                handed_over_ = true;
                const auto running = read_running_address(*folder / config_.identifier / kAddressFile);
                if (running)
                    std::printf("velto is already running; its dev shell: %s\n", running->c_str());
                else
                    std::printf("velto is already running; this start was handed to it\n");
                std::fflush(stdout);
                return {};
            }
            instance_ = std::move(*inst);
            address_file_ = *folder / config_.identifier / kAddressFile;
        }
        // The desktop session's end (SIGTERM), or Ctrl+C at the terminal (or the console's own stop
        // events on Windows), quits as the tray's Quit does.
        stop_signals_ = StopSignals::watch([this](int signal) {
            note_stop_signal();
            std::fprintf(stderr, "velto dev shell: %s: velto saves its work and quits\n", stop_signal_name(signal));
            this->exit(0);
        });
        if (auto ok = start_server(); !ok) return ok;
        // The files first, then the lines that name them: whoever reads the address can use both.
        std::optional<std::filesystem::path> header;
        if (!address_file_.empty()) {
            write_private_file(address_file_, control_address());
            header = address_file_.parent_path() / kTokenHeaderFile;
            write_private_file(*header, fmt::format("X-Velto-Token: {}\n", control_token_));
        }
        std::printf("velto dev shell: %s\n", control_address().c_str());
        if (header) std::printf("velto dev shell's token header: %s\n", header->string().c_str());
        std::fflush(stdout);
        if (parts_.setup) return parts_.setup(*this);
        return {};
    }

    // Shell
    bool handed_over() const override { return handed_over_; }
    App& app() override { return *this; }
    std::string controls_address() const override {
        return port_ > 0 ? fmt::format("http://127.0.0.1:{}/shell/", port_) : std::string();
    }

    int run(std::function<void(App&, RunEvent&)> callback) override {
        if (handed_over_) return 0;
        callback_ = std::move(callback);
        main_thread_ = std::this_thread::get_id();
        RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
        callback_(*this, ready);
        while (running_) {
            std::function<void()> task;
            {
                std::unique_lock lk(queue_mu_);
                queue_cv_.wait(lk, [&] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
        // Nothing runs on the main thread from here on: calls still waiting for it, or arriving while
        // the quit saves its work, are answered at once instead of holding the server's end up.
        std::deque<std::function<void()>> unrun;
        {
            std::lock_guard lk(queue_mu_);
            loop_ended_ = true;
            unrun.swap(queue_);
        }
        unrun.clear();
        RunEvent exit_event{RunEvent::Kind::Exit, exit_code_};
        callback_(*this, exit_event);
        stop_signals_.reset();
        stop_server();
        forget_address();
        instance_.reset();
        return exit_code_;
    }

    // App
    void post(std::function<void()> fn) override {
        std::lock_guard lk(queue_mu_);
        if (loop_ended_) return;
        queue_.push_back(std::move(fn));
        queue_cv_.notify_one();
    }
    void exit(int code) override {
        post([this, code] { exit_requested(code); });
    }
    void request_exit() override {
        post([this] { exit_requested(std::nullopt); });
    }

    bool create_window(const WindowSpec& window) override {
        std::string address;
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (w.info.label == window.label) return false;
            Window w;
            w.id = random_hex(12);
            w.info = {window.label, window.url, window.visible, window.visible && !window.floating};
            w.place = std::make_shared<dev_shell::DevWindow>(screens_, window.floating);
            w.init_scripts = window.init_scripts;
            address = address_of(w);
            windows_.push_back(std::move(w));
        }
        std::printf("velto window %s: %s\n", window.label.c_str(), address.c_str());
        std::fflush(stdout);
        post([this, label = window.label] { window_event(label, WindowEvent::Kind::Created); });
        return true;
    }
    bool show_window(std::string_view label) override {
        // A floating window never takes the focus.
        return with_window(label, [](Window& w) {
            w.info.visible = true;
            if (!w.place->floating()) w.info.focused = true;
        });
    }
    bool hide_window(std::string_view label) override {
        return with_window(label, [](Window& w) { w.info.visible = w.info.focused = false; });
    }
    bool set_window_theme(std::string_view label, WindowTheme theme) override {
        return with_window(label, [theme](Window& w) { w.theme = theme; });
    }
    bool close_window(std::string_view label) override {
        bool last = false;
        bool layer = false;
        {
            std::lock_guard lk(mu_);
            auto it =
                std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.info.label == label; });
            if (it == windows_.end()) return false;
            layer = it->layer != nullptr;
            it->place->close();
            windows_.erase(it);
            // The window's layers go with it.
            std::erase_if(windows_, [&](const Window& w) { return w.info.parent == label; });
            last = windows_.empty();
        }
        if (layer) return true;
        window_event(std::string(label), WindowEvent::Kind::Destroyed);
        if (last) request_exit();
        return true;
    }
    std::shared_ptr<WindowControl> window_control(std::string_view label) override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label && !w.layer) return w.place;
        return nullptr;
    }
    std::vector<WindowInfo> windows() const override {
        std::lock_guard lk(mu_);
        std::vector<WindowInfo> out;
        for (const auto& w : windows_) out.push_back(w.info);
        return out;
    }
    void emit_to(std::string_view label, std::string_view event, Json payload) override {
        with_window(label, [&](Window& w) {
            w.events.push_back(Json{{"seq", w.next_seq++}, {"event", event}, {"payload", std::move(payload)}});
            if (w.events.size() > 1000) w.events.pop_front();
        });
    }
    std::expected<void, std::string> open_url(std::string_view url) override {
        std::lock_guard lk(mu_);
        if (open_refusal_) return std::unexpected(*open_refusal_);
        opened_.push_back(std::string(url));
        return {};
    }
    std::expected<void, std::string> open_file(const std::filesystem::path& path) override {
        std::lock_guard lk(mu_);
        if (open_refusal_) return std::unexpected(*open_refusal_);
        // A path the system cannot look at (a name too long, say) is not there; nothing throws.
        if (std::error_code error; !std::filesystem::exists(path, error))
            return std::unexpected("no such file: " + path.string());
        opened_files_.push_back(path.string());
        return {};
    }
    std::expected<void, std::string> reveal_file(const std::filesystem::path& path) override {
        std::lock_guard lk(mu_);
        if (open_refusal_) return std::unexpected(*open_refusal_);
        // A path the system cannot look at (a name too long, say) is not there; nothing throws.
        if (std::error_code error; !std::filesystem::exists(path, error))
            return std::unexpected("no such file: " + path.string());
        revealed_.push_back(path.string());
        return {};
    }
    void notify(std::string title, std::string body) override {
        std::lock_guard lk(mu_);
        notifications_.push_back(Json{{"title", std::move(title)}, {"body", std::move(body)}});
    }
    void set_tray(TrayIcon icon) override {
        if (auto ok = check_menu(icon.menu); !ok) {
            std::fprintf(stderr, "dev shell: the tray menu was refused: %s\n", ok.error().c_str());
            icon.menu.clear();
        }
        std::lock_guard lk(mu_);
        tray_ = std::make_shared<TrayIcon>(std::move(icon));
    }
    bool has_tray(std::string_view id) const override {
        std::lock_guard lk(mu_);
        return tray_ && tray_->id == id;
    }
    std::expected<void, std::string> set_tray_menu(std::string_view id, Menu menu) override {
        if (auto ok = check_menu(menu); !ok) return std::unexpected("the menu cannot be shown: " + ok.error());
        return change_tray(id, [&](TrayIcon& t) { t.menu = std::move(menu); });
    }
    std::expected<void, std::string> set_tray_tooltip(std::string_view id, std::string tooltip) override {
        return change_tray(id, [&](TrayIcon& t) { t.tooltip = std::move(tooltip); });
    }
    std::expected<void, std::string> set_tray_icon(std::string_view id, IconImage icon) override {
        if (!icon.empty() && !icon.whole())
            return std::unexpected(std::string("the icon's pixels do not fill its size"));
        return change_tray(id, [&](TrayIcon& t) { t.icon = std::move(icon); });
    }
    std::expected<void, std::string> set_taskbar_overlay(std::string_view label,
                                                         std::optional<IconImage> icon) override {
        if (icon && !icon->whole()) return std::unexpected(std::string("the overlay's pixels do not fill its size"));
        bool layer = false;
        const bool found = with_window(label, [&](Window& w) {
            layer = w.layer != nullptr;
            if (!layer) w.overlay = std::move(icon);
        });
        if (!found || layer) return std::unexpected(fmt::format("no window \"{}\" has a taskbar button", label));
        return {};
    }
    DeepLinks* deep_links() override { return deep_links_.get(); }
    std::expected<WindowPoint, std::string> cursor_position() const override { return screens_->cursor(); }
    std::expected<std::vector<MonitorInfo>, std::string> monitors() const override { return screens_->monitors(); }

    // Web windows: a window record with a webview record; the page is what a test attaches to it.
    std::expected<void, std::string> create_web_window(const WebWindowSpec& described) override {
        std::string address;
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (w.info.label == described.label)
                    return std::unexpected("a window labelled " + described.label + " exists");
            Window w;
            w.id = random_hex(12);
            w.info = {described.label, described.url, described.visible, described.visible};
            w.web = std::make_shared<WebRecord>(WebRecord{described, described.title, {}, {}, {}, WebTheme::Light});
            w.place = std::make_shared<dev_shell::DevWindow>(screens_, std::nullopt);
            (void)w.place->set_min_size(described.min_width, described.min_height);
            (void)w.place->set_size(
                WindowSize{static_cast<std::uint32_t>(described.width), static_cast<std::uint32_t>(described.height)});
            address = address_of(w);
            windows_.push_back(std::move(w));
        }
        std::printf("velto window %s: %s\n", described.label.c_str(), address.c_str());
        std::fflush(stdout);
        post([this, label = described.label] { window_event(label, WindowEvent::Kind::Created); });
        return {};
    }
    bool is_web_window(std::string_view label) const override { return web_of(label) != nullptr; }
    // As a webview's Navigate: the navigation starts on the main thread later; the handler may still
    // refuse it there.
    std::expected<void, std::string> navigate(std::string_view label, std::string_view url) override {
        if (!web_of(label)) return std::unexpected(std::string("no such web window"));
        post([this, label = std::string(label), url = std::string(url)] {
            if (!page_navigates(label, url).value_or(false)) return;
            note_asked(label, url);
            load_at_once(label, url);
        });
        return {};
    }
    // A webview loads the address it is sent to at once, following its redirects, each one a
    // navigation the window's handler may refuse; the browser that shows the window later loads
    // the address the window ended at. Pages of another machine are left to that browser.
    void load_at_once(const std::string& label, std::string url) {
        constexpr int kMostRedirects = 10;
        const auto loading = [&](bool on) {
            {
                std::lock_guard lk(mu_);
                for (auto& w : windows_)
                    if (w.info.label == label && w.web) {
                        w.web->loading = on;
                        if (on) w.web->loaded_from.reset();
                    }
            }
            first_loads_.notify_all();
        };
        if (origin_of(url) == own_origin()) return;
        loading(true);
        const std::string from = url;
        load_steps(label, url, kMostRedirects);
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                if (w.info.label == label && w.web && url != from) w.web->loaded_from = from;
        }
        loading(false);
    }
    void load_steps(const std::string& label, std::string& url, int most) {
        for (int i = 0; i < most && viewable_origin(origin_of(url)); ++i) {
            auto load = load_first(url, view_cookies(label, url));
            if (!load) {
                std::fprintf(stderr, "dev shell: the window %s did not load %s: %s\n", label.c_str(), url.c_str(),
                             load.error().c_str());
                return;
            }
            for (const auto& cookie : load->set_cookies) view_keep_cookie(label, cookie, url);
            if (load->status < 300 || load->status >= 400 || load->location.empty()) return;
            std::string next = load->location.starts_with("/") ? origin_of(url) + load->location : load->location;
            if (!next.starts_with("http://") && !next.starts_with("https://")) return;
            // As a browser writes it: an origin alone is its root.
            if (next == origin_of(next)) next += "/";
            if (!page_navigates(label, next).value_or(false)) return;
            note_asked(label, next);
            url = next;
        }
    }
    std::optional<std::string> current_url(std::string_view label) const override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label && w.web) return w.info.url;
        return std::nullopt;
    }
    bool eval_script(std::string_view label, std::string_view script) override {
        std::lock_guard lk(mu_);
        for (auto& w : windows_)
            if (w.info.label == label && w.web) {
                w.web->scripts_run.emplace_back(script);
                return true;
            }
        return false;
    }
    std::expected<void, std::string> set_cookie(std::string_view label, const WebCookie& cookie) override {
        std::lock_guard lk(mu_);
        auto* jar = jar_of(label);
        if (!jar) return std::unexpected(std::string("no such web window"));
        return jar->set(cookie, unix_now());
    }
    std::expected<std::vector<WebCookie>, std::string> cookies_for(std::string_view label,
                                                                   std::string_view url) override {
        std::lock_guard lk(mu_);
        auto* jar = jar_of(label);
        if (!jar) return std::unexpected(std::string("no such web window"));
        return jar->for_url(url, unix_now());
    }
    // Every webview of the dev shell shares its profiles, as a browser profile is shared: a clear
    // through any window or layer empties every cookie jar the shell holds, and a clear of all data
    // also the site storage ("Local Storage") beside each jar. A control route makes the next clear
    // fail or never report.
    bool clear_browsing_data(std::string_view label, BrowsingData what, ClearDone done) override {
        NextClear next = NextClear::Clear;
        {
            std::lock_guard lk(mu_);
            if (std::none_of(windows_.begin(), windows_.end(), [&](const Window& w) { return w.info.label == label; }))
                return false;
            std::swap(next, next_clear_);
        }
        post([this, what, next, done = std::move(done)] {
            if (next == NextClear::Silent) return;
            ClearEnd end{ClearEnd::Kind::Cleared, {}};
            if (next == NextClear::Fail) end = {ClearEnd::Kind::Refused, "the dev shell was told to fail this clear"};
            if (next == NextClear::Clear) {
                std::lock_guard lk(mu_);
                for (auto& [folder, jar] : jars_) {
                    if (auto cleared = jar.clear(); !cleared && end.error.empty())
                        end = {ClearEnd::Kind::Refused, cleared.error()};
                    if (what == BrowsingData::All && !folder.empty()) {
                        const auto ec = remove_tree_entries(folder / "Local Storage");
                        if (ec && ec != std::errc::no_such_file_or_directory && end.error.empty())
                            end = {ClearEnd::Kind::Refused, ec.message()};
                    }
                }
            }
            if (done) done(end);
        });
        return true;
    }
    std::expected<void, std::string> add_layer(std::string_view window, const LayerSpec& asked) override {
        std::string address;
        {
            std::lock_guard lk(mu_);
            const auto parent = std::find_if(windows_.begin(), windows_.end(),
                                             [&](const Window& w) { return w.info.label == window && !w.layer; });
            if (parent == windows_.end()) return std::unexpected("no window labelled " + std::string(window));
            for (const auto& w : windows_)
                if (w.info.label == asked.label)
                    return std::unexpected("a webview labelled " + asked.label + " exists");
            Window w;
            w.id = random_hex(12);
            w.info = {asked.label, asked.url, true, false, std::string(window)};
            w.layer = std::make_shared<LayerRecord>(LayerRecord{asked.navigation, asked.position, asked.size});
            w.init_scripts = asked.init_scripts;
            w.place = std::make_shared<dev_shell::DevWindow>();
            (void)w.place->set_position(asked.position);
            address = address_of(w);
            windows_.push_back(std::move(w));
        }
        std::printf("velto layer %s: %s\n", asked.label.c_str(), address.c_str());
        std::fflush(stdout);
        return {};
    }
    bool focus_layer(std::string_view label) override {
        std::lock_guard lk(mu_);
        bool found = false;
        for (auto& w : windows_) {
            if (w.info.label == label && w.layer) {
                w.info.visible = w.info.focused = found = true;
                // The focus is the layer's: its window's own webview loses it.
                for (auto& other : windows_)
                    if (other.info.label == w.info.parent) other.info.focused = false;
                break;
            }
        }
        return found;
    }
    bool raise(std::string_view label) override {
        return with_window(label, [](Window& w) { w.info.visible = w.info.focused = true; });
    }
    std::expected<void, std::string> set_background(std::string_view label, Surface surface, Rgba colour) override {
        std::lock_guard lk(mu_);
        for (auto& w : windows_)
            if (w.info.label == label && w.web) {
                (surface == Surface::Window ? w.web->window_background : w.web->webview_background) = colour;
                return {};
            }
        return std::unexpected(std::string("no such web window"));
    }
    std::expected<WebTheme, std::string> theme(std::string_view label) const override {
        const auto web = web_of(label);
        if (!web) return std::unexpected(std::string("no such web window"));
        std::lock_guard lk(mu_);
        return web->theme;
    }
    std::expected<void, std::string> set_theme(std::string_view label, WebTheme theme) override {
        const auto web = web_of(label);
        if (!web) return std::unexpected(std::string("no such web window"));
        std::lock_guard lk(mu_);
        web->theme = theme;
        return {};
    }

private:
    // Whether the exit goes ahead.
    bool exit_requested(std::optional<int> code) {
        if (!running_) return true;
        RunEvent ev{RunEvent::Kind::ExitRequested, code};
        if (callback_) callback_(*this, ev);
        if (ev.prevent_exit) return false;
        exit_code_ = code.value_or(0);
        running_ = false;
        return true;
    }

    std::string control_address() const {
        return fmt::format("http://127.0.0.1:{}/shell/?token={}", port_, control_token_);
    }

    void forget_address() {
        if (address_file_.empty()) return;
        (void)remove_entry(address_file_.parent_path() / kTokenHeaderFile);
        (void)remove_entry(address_file_);
        address_file_.clear();
    }

    // What the control page shows, gathered now.
    IndexFacts index_facts() {
        IndexFacts f;
        f.control_token = control_token_;
        f.script_nonce = random_hex(16);
        f.log_file = config_.log_file.string();
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                f.windows.push_back({w.info.label, w.info.url, address_of(w), w.info.visible, w.overlay});
            if (tray_) f.tray = IndexFacts::Tray{tray_->tooltip, tray_->icon, tray_->menu};
            f.opened_links = opened_;
            for (const auto& n : notifications_) f.notifications.emplace_back(n["title"], n["body"]);
        }
        for (const auto& t : shown_toasts()) f.toasts.push_back({t.group, read_toast(t.xml)});
        if (const auto shown = menus_->showing()) {
            f.popup_window = shown->window;
            for (const auto& item : shown->items)
                if (item.kind != PopupItem::Kind::Separator)
                    f.popup_menu.push_back({item.id, item.text, item.enabled, item.checked});
        }
        if (auto* desktop = shown_desktop()) {
            const auto view = desktop->view();
            for (const auto& a : view.apps)
                f.desktop.push_back({a.name, a.exe, a.text, a.window == view.foreground, a.window});
            f.clipboard_text = view.clipboard;
        }
        f.microphone_users = sim::microphone_users();
        const auto recorders = sim::SimRecorders::shared();
        for (const auto& r : recorders->list())
            f.recorders.push_back({r.id, r.name, r.has_owner, r.nearby, r.linked, r.bonded, r.take, r.files.size()});
        const auto bluetooth = recorders->bluetooth();
        f.bluetooth_radio = bluetooth.radio;
        f.bluetooth_access = bluetooth.access;
        f.bluetooth_pairings = bluetooth.pairings;
        const auto host = system_audio_host();
        const auto fallback = host->default_input_device();
        if (auto mics = host->input_devices())
            for (const auto& m : *mics)
                f.microphones.push_back({m->name().value_or("(no name)"), fallback && m == fallback});
        return f;
    }

    void window_event(const std::string& label, WindowEvent::Kind kind) {
        WindowEvent ev{kind};
        if (parts_.window_event) parts_.window_event(*this, label, ev);
    }

    // Changes a copy of the tray icon and puts it in place: a route that holds the old one reads it whole.
    template <class F>
    std::expected<void, std::string> change_tray(std::string_view id, F&& change) {
        std::lock_guard lk(mu_);
        if (!tray_ || tray_->id != id) return std::unexpected(fmt::format("no tray icon \"{}\"", id));
        auto changed = std::make_shared<TrayIcon>(*tray_);
        change(*changed);
        tray_ = std::move(changed);
        return {};
    }

    template <class F>
    bool with_window(std::string_view label, F&& f) {
        std::lock_guard lk(mu_);
        for (auto& w : windows_)
            if (w.info.label == label) {
                f(w);
                return true;
            }
        return false;
    }

    std::string address_of(const Window& w) const {
        std::string path = own_path(w.info.url);
        return fmt::format("http://127.0.0.1:{}/window/{}{}{}token={}", port_, w.id, path,
                           path.find('?') == std::string::npos ? "?" : "&", page_token_);
    }

    // Runs fn on the main thread and waits for its answer (at most `limit`; none: as long as it
    // takes). None when the main loop has ended or ends before the answer: nobody would give it.
    template <class T>
    std::optional<T> on_main(std::function<void(std::function<void(T)>)> fn,
                             std::optional<std::chrono::seconds> limit = std::chrono::seconds(60)) {
        auto promise = std::make_shared<std::promise<T>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto fut = promise->get_future();
        post([fn = std::move(fn), promise, done] {
            fn([promise, done](T value) {
                if (!done->exchange(true)) promise->set_value(std::move(value));
            });
        });
        const auto began = std::chrono::steady_clock::now();
        while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (loop_has_ended() || (limit && std::chrono::steady_clock::now() - began >= *limit)) return std::nullopt;
        }
        try {
            return fut.get();
        } catch (const std::future_error&) {
            return std::nullopt;  // dropped unrun at the loop's end
        }
    }
    bool loop_has_ended() {
        std::lock_guard lk(queue_mu_);
        return loop_ended_;
    }

    // A whole number of screen pixels within the dev shell's range.
    static bool screen_number(const Json& body, const char* key) {
        return body.is_object() && body.contains(key) && body[key].is_number_integer() &&
               body[key].get<std::int64_t>() >= -100000 && body[key].get<std::int64_t>() <= 100000;
    }

    static void json_reply(httplib::Response& res, int status, const Json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // A JSON message of a page (its arguments, an event) passes the one limit of page messages
    // before anything parses or copies it; false (answered) when it does not.
    static bool page_message_fits(const std::string& body, httplib::Response& res) {
        if (page_message_within_limits(body)) return true;
        if (body.size() > kPageMessageByteLimit)
            json_reply(res, 413, Json{{"error", std::string(kBodyTooLargeText)}});
        else
            json_reply(res, 400,
                       Json{{"error", fmt::format("the message nests deeper than {} levels", kJsonDepthLimit)}});
        return false;
    }

    bool allowed(const httplib::Request& req, httplib::Response& res, const std::string& token,
                 TokenInCookie cookie = TokenInCookie::No) {
        // A loopback server reached under another host name is a page of some other site.
        const std::string host = req.get_header_value("Host");
        if (host != fmt::format("127.0.0.1:{}", port_) && host != fmt::format("localhost:{}", port_) &&
            !view_host(req)) {
            json_reply(res, 403, Json{{"error", "wrong host"}});
            return false;
        }
        if (!same_secret(request_token(req, cookie), token)) {
            json_reply(res, 403, Json{{"error", "missing or wrong token"}});
            return false;
        }
        return true;
    }

    std::string own_origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

    // Whether the request came under the host name of one of the windows' view ports (at this
    // shell's port): the layers of a window shown in a browser are answered there, of the site of
    // the window's page, so that their own page cookie reaches them in its frames.
    bool view_host(const httplib::Request& req) {
        const std::string host = req.get_header_value("Host");
        const std::string tail = fmt::format(":{}", port_);
        if (!host.ends_with(tail)) return false;
        const std::string origin = "http://" + host.substr(0, host.size() - tail.size()) + ":";
        std::lock_guard lk(views_mu_);
        for (const auto& [key, port] : views_)
            if (port && port->origin().starts_with(origin)) return true;
        return false;
    }
    // The shell's origin as the request reached it: its own, or a view port's host name at its port.
    std::string reached_origin(const httplib::Request& req) {
        return view_host(req) ? "http://" + req.get_header_value("Host") : own_origin();
    }
    // Whether the request names the origin of a page this shell served, as the request reached it.
    bool from_own_origin(const httplib::Request& req) {
        return req.has_header("Origin") && req.get_header_value("Origin") == reached_origin(req);
    }

    std::optional<WindowInfo> window_of(const std::string& id) {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (same_secret(w.id, id)) return w.info;
        return std::nullopt;
    }

    std::optional<std::string> label_of(const std::string& id) {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (same_secret(w.id, id)) return w.info.label;
        return std::nullopt;
    }

    // Hands a page's command call on as the shell does (main thread, the opener, the access check,
    // the handler) and writes its answer: {"ok": value} or {"error": text}. Only a trusted caller
    // (a page of the origin the shell knows for it) is admitted by any grant. As in a webview, the call
    // waits as long as its command does (a hand-over's wait runs as long as its code is valid).
    void answer_invoke(httplib::Response& res, bool trusted, InvokeRequest call) {
        auto answer = on_main<InvokeResult>(
            [this, trusted, call = std::move(call)](std::function<void(InvokeResult)> reply) mutable {
                const std::string name = call.command;
                if (!trusted) return reply(std::unexpected(not_allowed_text(name)));
                // The opener's link-click script calls the opener itself (see opener_command); the
                // access table grants pages nothing of it.
                if (parts_.opener)
                    if (auto opened = opener_command(*this, call, parts_.may_open)) return reply(std::move(*opened));
                if (!parts_.access || !parts_.access(call)) return reply(std::unexpected(not_allowed_text(name)));
                if (!parts_.invoke || !parts_.invoke(*this, std::move(call), reply))
                    reply(std::unexpected(not_found_text(name)));
            },
            std::nullopt);
        if (!answer) return json_reply(res, 504, Json{{"error", "no answer"}});
        // A raw answer of bytes reaches the page as they are.
        if (*answer && (*answer)->is_binary()) {
            const auto& bytes = (*answer)->get_binary();
            res.status = 200;
            res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
            return;
        }
        if (*answer) return json_reply(res, 200, Json{{"ok", **answer}});
        json_reply(res, 400, Json{{"error", answer->error()}});
    }

    std::expected<void, std::string> start_server() {
        server_ = std::make_unique<httplib::Server>();
        server_->new_task_queue = named_task_queue("shell-http");
        platform::bind_exclusively(*server_);
        // Nothing is read into memory beyond this, and no body at all before the host, the token and
        // the origin have been checked: a client without the token cannot make the shell hold its data.
        server_->set_payload_max_length(kBodyLimit);
        server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            assume_empty_body(req);
            // The route table's gate (shell_routes.h), before any handler: a route the table lacks is
            // nobody's. Each route checks its token again, exactly. A page's own files come with the
            // token in its cookie, and carry no body.
            const ShellRoute* route = shell_route_of(req.method, req.path);
            if (!route) {
                json_reply(res, 404, Json{{"error", "nothing is served at this address"}});
                return httplib::Server::HandlerResponse::Handled;
            }
            const auto cookie = route->gate == ShellGate::PageFile ? TokenInCookie::Yes : TokenInCookie::No;
            if (!allowed(req, res, route->gate == ShellGate::Control ? control_token_ : page_token_, cookie))
                return httplib::Server::HandlerResponse::Handled;
            // A command call from another origin is still answered, by the access check (no grant admits
            // it); any other call that names a foreign origin is another site's and refused here.
            const bool command = route->gate == ShellGate::Page && req.path.find("/invoke/") != std::string::npos;
            const std::string origin = req.get_header_value("Origin");
            if (!command && req.has_header("Origin") && origin != own_origin() &&
                origin != fmt::format("http://localhost:{}", port_) && !from_own_origin(req)) {
                json_reply(res, 403, Json{{"error", "wrong origin"}});
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Every failure answers JSON with its text, also those the HTTP library gives itself.
        server_->set_error_handler(
            httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                // A page's own origin answers as it chose, an empty body included.
                const bool page_route =
                    req.path.starts_with("/window/") && req.path.find("/invoke/") == std::string::npos &&
                    (req.method == "GET" || req.method == "HEAD" || req.method == "POST" || req.method == "OPTIONS");
                if (page_route && !req.matches.empty()) return httplib::Server::HandlerResponse::Unhandled;
                const std::string text = res.status == 404   ? "nothing is served at this address"
                                         : res.status == 400 ? "the request could not be read"
                                         : res.status == 413 ? std::string(kBodyTooLargeText)
                                                             : fmt::format("HTTP {}", res.status);
                json_reply(res, res.status, Json{{"error", text}});
                return httplib::Server::HandlerResponse::Handled;
            }));
        // Any command name reaches the checks (plugin commands carry ":" and "|"), so every failure
        // answers with its text.
        server_->Post(R"(/window/([0-9a-f]+)/invoke/([^/]*))",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, page_token_)) return;
                          auto window = window_of(req.matches[1]);
                          if (!window) return json_reply(res, 404, Json{{"error", "no such window"}});
                          InvokeRequest call;
                          call.window = call.webview = window->label;
                          // A layer's call names its window, with the layer as the calling webview.
                          if (!window->parent.empty()) {
                              call.window = window->parent;
                              call.webview_window = false;
                          }
                          call.command = req.matches[2];
                          // The page's address is the shell's record of what the window shows; a page of the own
                          // scheme is a built-in page, anything else is remote.
                          call.url = window->url;
                          call.page = window->url.starts_with("velto://") ? PageKind::Local : PageKind::Remote;
                          // A page this shell served calls from the shell's origin; to the application the
                          // frame's origin is that of the window's page. Any other origin is passed as sent.
                          if (req.has_header("Origin")) {
                              const std::string origin = req.get_header_value("Origin");
                              call.origin = from_own_origin(req) ? origin_of(window->url) : origin;
                          }
                          if (req.get_header_value("Content-Type").starts_with("application/octet-stream")) {
                              RawBody raw{req.body, {}};
                              for (const auto& [k, v] : req.headers)
                                  if (k != "X-Velto-Token") raw.headers.emplace(k, v);
                              call.raw = std::move(raw);
                          } else if (!req.body.empty()) {
                              // The one limit of page messages, then the linear reader.
                              auto args = read_page_arguments(req.body);
                              if (!args) return json_reply(res, 400, Json{{"error", args.error()}});
                              call.args = std::move(*args);
                          }
                          // Only a call from a page this shell served carries its origin; any other caller (another
                          // site's page, a frame of another origin, a client without an Origin) is untrusted and
                          // admitted by no grant.
                          // A web window's page is the web application's, which the shell does not serve: its
                          // calls come through the window's own invoke control route.
                          const bool trusted = from_own_origin(req) && !web_of(window->label);
                          answer_invoke(res, trusted, std::move(call));
                      });
        // An event the page sends to the program: the shell names the sending window; only a page this
        // shell served (its own origin) is heard.
        server_->Post(R"(/window/([0-9a-f]+)/emit/([A-Za-z0-9_.:-]+))",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, page_token_)) return;
                          auto label = label_of(req.matches[1]);
                          if (!label) return json_reply(res, 404, Json{{"error", "no such window"}});
                          if (!from_own_origin(req)) return json_reply(res, 403, Json{{"error", "wrong origin"}});
                          if (!page_message_fits(req.body, res)) return;
                          const auto payload = parse_json(req.body.empty() ? std::string("null") : req.body);
                          if (payload.is_discarded()) return json_reply(res, 400, Json{{"error", "expected JSON"}});
                          post([this, label = *label, event = req.matches[2].str(), text = payload.dump()] {
                              page_events().deliver(*this, label, event, text);
                          });
                          json_reply(res, 200, Json{{"ok", true}});
                      });
        server_->Get(R"(/window/([0-9a-f]+)/events)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, page_token_)) return;
            std::uint64_t after = 0;
            if (req.has_param("after")) after = std::strtoull(req.get_param_value("after").c_str(), nullptr, 10);
            Json out = Json::array();
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (same_secret(w.id, req.matches[1].str()))
                    for (const auto& e : w.events)
                        if (e["seq"].get<std::uint64_t>() > after) out.push_back(e);
            json_reply(res, 200, out);
        });
        // Whether the window shows, and the framed windows that do (for the page's hidden line).
        server_->Get(R"(/window/([0-9a-f]+)/shown)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, page_token_)) return;
            std::lock_guard lk(mu_);
            const Window* own = nullptr;
            for (const auto& w : windows_)
                if (same_secret(w.id, req.matches[1].str())) own = &w;
            Json shown = Json::array();
            for (const auto& w : windows_)
                if (&w != own && w.info.visible && !w.layer && !w.place->floating())
                    shown.push_back(Json{{"label", w.info.label}, {"address", address_of(w)}});
            // A page of a window that is gone still learns what velto shows instead.
            if (!own) return json_reply(res, 404, Json{{"error", "no such window"}, {"shown", shown}});
            json_reply(res, 200,
                       Json{{"label", own->info.label},
                            {"visible", own->info.visible},
                            {"floating", own->place->floating()},
                            {"shown", shown}});
        });
        server_->Get(R"(/window/([0-9a-f]+)/__velto_shell\.js)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         if (!allowed(req, res, page_token_, TokenInCookie::Yes)) return;
                         if (!label_of(req.matches[1])) return json_reply(res, 404, Json{{"error", "no such window"}});
                         res.set_content(std::string(shell_page_script()), "text/javascript; charset=utf-8");
                     });
        server_->Get(R"(/window/([0-9a-f]+)/__velto_init\.js)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         if (!allowed(req, res, page_token_, TokenInCookie::Yes)) return;
                         std::optional<std::string> script;
                         {
                             std::lock_guard lk(mu_);
                             for (const auto& w : windows_)
                                 if (same_secret(w.id, req.matches[1].str())) {
                                     script.emplace();
                                     for (const auto& one : w.init_scripts) *script += one + "\n";
                                 }
                         }
                         if (!script) return json_reply(res, 404, Json{{"error", "no such window"}});
                         res.set_content(*script, "text/javascript; charset=utf-8");
                     });
        const auto page_route = [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, page_token_, TokenInCookie::Yes)) return;
            auto label = label_of(req.matches[1]);
            // A person's browser gets a page that says what happened; a program its JSON.
            const bool browser =
                req.method == "GET" && req.get_header_value("Accept").find("text/html") != std::string::npos;
            if (!label && browser) {
                res.status = 404;
                return res.set_content(
                    window_gone_page("velto's window",
                                     "velto has closed this window (or it was a window of an earlier run). The dev "
                                     "shell's window list gives the address of each window that is open now."),
                    "text/html; charset=utf-8");
            }
            if (!label) return json_reply(res, 404, Json{{"error", "no such window"}});
            // A web window shows in the browser from a view port of its own (web_view.h); one that
            // shows pages of the application's own scheme (its screens) is served from here as it is.
            if (web_of(*label) && req.method == "GET" && !shows_scheme_pages(*label))
                return show_web_window(*label, res);
            serve_page(*label, req, res);
        };
        server_->Get(R"(/window/([0-9a-f]+)(/.*))", page_route);
        // The local origin also answers its state calls (POST) and refuses the other methods itself.
        server_->Post(R"(/window/([0-9a-f]+)(/.*))", page_route);
        server_->Options(R"(/window/([0-9a-f]+)(/.*))", page_route);

        server_->Get("/shell/", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const IndexFacts facts = index_facts();
            res.set_header("Content-Security-Policy", index_page_policy(facts));
            res.set_header("Cache-Control", "no-store");
            res.set_header("Referrer-Policy", "no-referrer");
            res.set_content(index_page(facts), "text/html; charset=utf-8");
        });
        server_->Get("/shell/windows", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            Json out = Json::array();
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                out.push_back(Json{
                    {"label", w.info.label},
                    {"url", w.info.url},
                    {"visible", w.info.visible},
                    {"focused", w.info.focused},
                    {"address", address_of(w)},
                    {"captureProtected", w.place->capture_protection() == CaptureProtection::Excluded},
                    {"theme", !w.theme                         ? Json(nullptr)
                              : *w.theme == WindowTheme::Light ? Json("light")
                                                               : Json("dark")},
                    {"place", place_json(*w.place)},
                    {"floating", w.place->floating()},
                    {"ignoresMouse", w.place->ignores_mouse()},
                    {"initScripts", w.init_scripts},
                    {"overlay", w.overlay ? icon_json(*w.overlay) : Json(nullptr)},
                    {"titleBar", title_bar_json(w.place->title_bar())},
                    {"parent", w.info.parent.empty() ? Json(nullptr) : Json(w.info.parent)},
                    {"layer", !w.layer ? Json(nullptr)
                                       : Json{{"position", Json::array({w.layer->position.x, w.layer->position.y})},
                                              {"size", Json::array({w.layer->size.width, w.layer->size.height})}}}});
            json_reply(res, 200, out);
        });
        // Opens a window as the application would (a developer's or a test's control): {"label", "url"}.
        server_->Post("/shell/windows", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            auto window = parse_json(req.body);
            if (!window.is_object() || !window.contains("label") || !window["label"].is_string() ||
                !window.contains("url") || !window["url"].is_string())
                return json_reply(res, 400, Json{{"error", "expected {\"label\": text, \"url\": text}"}});
            WindowSpec w{window["label"], window["url"], window["label"], true};
            auto made = on_main<bool>([this, w](std::function<void(bool)> reply) { reply(create_window(w)); });
            json_reply(res, made.value_or(false) ? 200 : 409, Json{{"ok", made.value_or(false)}});
        });
        server_->Get("/shell/opened", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::lock_guard lk(mu_);
            Json toasts = Json::array();
            for (const auto& t : shown_toasts()) {
                const auto view = read_toast(t.xml);
                Json buttons = Json::array();
                for (const auto& b : view.buttons) buttons.push_back(Json{{"label", b.label}, {"link", b.arguments}});
                toasts.push_back(Json{{"identity", t.identity},
                                      {"group", t.group},
                                      {"xml", t.xml},
                                      {"lines", view.lines},
                                      {"launch", view.launch ? Json(*view.launch) : Json(nullptr)},
                                      {"buttons", buttons}});
            }
            json_reply(res, 200,
                       Json{{"urls", opened_},
                            {"files", opened_files_},
                            {"revealed", revealed_},
                            {"notifications", notifications_},
                            {"toasts", toasts}});
        });
        // A click on a shown notice ({}) or on one of its buttons ({"button": n}), by its place in the
        // list of /shell/opened: as on Windows, its link comes back as a second start of the program.
        server_->Post(R"(/shell/toasts/([0-9]+)/click)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = req.body.empty() ? Json::object() : parse_json(req.body);
            if (!body.is_object() || (body.contains("button") && !body["button"].is_number_unsigned()))
                return json_reply(res, 400, Json{{"error", "expected {} or {\"button\": n}"}});
            const auto toasts = shown_toasts();
            const auto index = std::stoull(std::string(req.matches[1]).substr(0, 9));
            if (index >= toasts.size()) return json_reply(res, 404, Json{{"error", "no such notification"}});
            const auto view = read_toast(toasts[index].xml);
            std::optional<std::string> link = view.launch;
            if (body.contains("button")) {
                const auto button = body["button"].get<std::size_t>();
                link = button < view.buttons.size() ? std::optional(view.buttons[button].arguments) : std::nullopt;
            }
            if (!link) return json_reply(res, 404, Json{{"error", "nothing opens there"}});
            std::vector<std::string> args{parts_.args.empty() ? std::string("velto") : parts_.args.front(), *link};
            post([this, args = std::move(args)]() mutable {
                if (parts_.second_start) parts_.second_start(*this, std::move(args), working_folder());
            });
            json_reply(res, 200, Json{{"ok", true}, {"link", *link}});
        });
        server_->Post("/shell/opener", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.contains("refuse") ||
                !(body["refuse"].is_string() || body["refuse"].is_null()))
                return json_reply(res, 400, Json{{"error", "expected {\"refuse\": text or null}"}});
            std::lock_guard lk(mu_);
            open_refusal_ = body["refuse"].is_string() ? std::optional<std::string>(body["refuse"]) : std::nullopt;
            json_reply(res, 200, Json{{"ok", true}});
        });
        // What the next clear of the browsing data does: {"next": "clear" | "fail" | "silent"}.
        server_->Post("/shell/profile-clear", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            const std::string next = body.is_object() && body.value("next", Json()).is_string() ? body["next"] : "";
            if (next != "clear" && next != "fail" && next != "silent")
                return json_reply(res, 400, Json{{"error", "expected {\"next\": \"clear\", \"fail\" or \"silent\"}"}});
            std::lock_guard lk(mu_);
            next_clear_ = next == "clear" ? NextClear::Clear : next == "fail" ? NextClear::Fail : NextClear::Silent;
            json_reply(res, 200, Json{{"ok", true}});
        });
        // The screens: the mouse cursor moved to {"x", "y"}; a monitor added as {"x", "y", "width",
        // "height", "scale"} (its work area is the rectangle less 40 pixels at the bottom); the list.
        server_->Post("/shell/cursor", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            if (!screen_number(body, "x") || !screen_number(body, "y"))
                return json_reply(res, 400, Json{{"error", "expected {\"x\", \"y\"}: the cursor's position"}});
            screens_->move_cursor({body["x"].get<std::int32_t>(), body["y"].get<std::int32_t>()});
            json_reply(res, 200, Json{{"ok", true}});
        });
        server_->Get("/shell/monitors", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            Json out = Json::array();
            const auto area = [](const WorkArea& a) {
                return Json{{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}};
            };
            for (const auto& m : screens_->monitors())
                out.push_back(Json{{"bounds", area(m.bounds)}, {"work", area(m.work)}, {"scale", m.scale}});
            json_reply(
                res, 200,
                Json{{"monitors", out}, {"cursor", Json{{"x", screens_->cursor().x}, {"y", screens_->cursor().y}}}});
        });
        server_->Post("/shell/monitors", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            const bool sized = screen_number(body, "width") && screen_number(body, "height") &&
                               body["width"].get<std::int64_t>() > 40 && body["height"].get<std::int64_t>() > 40;
            const bool scaled = body.is_object() && body.contains("scale") && body["scale"].is_number() &&
                                body["scale"].get<double>() >= 0.5 && body["scale"].get<double>() <= 5.0;
            if (!screen_number(body, "x") || !screen_number(body, "y") || !sized || !scaled)
                return json_reply(res, 400,
                                  Json{{"error",
                                        "expected {\"x\", \"y\", \"width\", \"height\", "
                                        "\"scale\" 0.5 to 5}"}});
            const WorkArea bounds{body["x"].get<std::int32_t>(), body["y"].get<std::int32_t>(),
                                  body["width"].get<std::uint32_t>(), body["height"].get<std::uint32_t>()};
            screens_->add(
                {bounds, {bounds.x, bounds.y, bounds.width, bounds.height - 40}, body["scale"].get<double>()});
            json_reply(res, 200, Json{{"ok", true}});
        });
        // The desktop and the simulated microphone.
        add_desktop_routes(
            *server_,
            [this](const httplib::Request& req, httplib::Response& res) { return allowed(req, res, control_token_); },
            DesktopRouteOptions{config_.service_origin});
        // The simulated recorders and the PC's Bluetooth.
        add_recorder_routes(*server_, [this](const httplib::Request& req, httplib::Response& res) {
            return allowed(req, res, control_token_);
        });
        // The tray icon as the person sees it: its id, tooltip, icon pixels and menu (see tray_json).
        server_->Get("/shell/tray", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::lock_guard lk(mu_);
            if (!tray_) return json_reply(res, 404, Json{{"error", "velto has no tray icon yet"}});
            json_reply(res, 200, tray_json(*tray_));
        });
        // Chooses an item of the menu in place. As on Windows, only an item the menu shows enabled
        // can be chosen; anything else is a 404 and reaches nobody. Ids may hold slashes.
        server_->Post(R"(/shell/tray/menu/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::string id = req.matches[1];
            auto found =
                on_main<std::optional<std::string>>([this, id](std::function<void(std::optional<std::string>)> reply) {
                    std::shared_ptr<TrayIcon> tray;
                    {
                        std::lock_guard lk(mu_);
                        tray = tray_;
                    }
                    if (!tray) return reply("velto has no tray icon yet");
                    const auto* item = find_menu_item(tray->menu, id);
                    if (!item)
                        return reply(fmt::format("the tray menu has no item \"{}\" (its items: {})", id,
                                                 fmt::join(menu_item_ids(tray->menu), ", ")));
                    if (!item->enabled) return reply(fmt::format("the tray menu's item \"{}\" is greyed", id));
                    if (tray->on_menu) tray->on_menu(*this, id);
                    reply(std::nullopt);
                });
            if (!found) return json_reply(res, 504, Json{{"error", "no answer"}});
            if (*found) return json_reply(res, 404, Json{{"error", **found}});
            json_reply(res, 200, Json{{"ok", true}});
        });
        add_popup_menu_routes(
            *server_,
            [this](const httplib::Request& req, httplib::Response& res) { return allowed(req, res, control_token_); },
            *this, menus_);
        server_->Post(R"(/shell/tray/click/([a-z-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            static const std::map<std::string, TrayClick> kinds = {{"left-up", TrayClick::LeftUp},
                                                                   {"left-down", TrayClick::LeftDown},
                                                                   {"right-up", TrayClick::RightUp},
                                                                   {"double", TrayClick::Double}};
            auto k = kinds.find(req.matches[1]);
            if (k == kinds.end()) return json_reply(res, 404, Json{{"error", "no such click"}});
            auto done = on_main<bool>([this, click = k->second](std::function<void(bool)> reply) {
                std::shared_ptr<TrayIcon> tray;
                {
                    std::lock_guard lk(mu_);
                    tray = tray_;
                }
                if (tray && tray->on_click) tray->on_click(*this, click);
                reply(tray != nullptr);
            });
            json_reply(res, done.value_or(false) ? 200 : 404, Json{{"ok", done.value_or(false)}});
        });
        // Without a body (or without "code") this is the request closing the last window makes, which
        // velto refuses; {"code": n} asks to end with that code, as the application's own quit does.
        server_->Post("/shell/exit-request", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::optional<int> code;
            if (!req.body.empty()) {
                auto body = parse_json(req.body);
                const auto* given = body.is_object() && body.contains("code") ? &body["code"] : nullptr;
                if (!body.is_object() || (given && (!given->is_number_integer() || given->get<std::int64_t>() < 0 ||
                                                    given->get<std::int64_t>() > 255)))
                    return json_reply(res, 400, Json{{"error", "expected nothing, or {\"code\": 0 to 255}"}});
                if (given) code = given->get<int>();
            }
            auto goes = on_main<bool>([this, code](std::function<void(bool)> reply) { reply(exit_requested(code)); });
            if (!goes) return json_reply(res, 504, Json{{"error", "no answer"}});
            if (*goes) return json_reply(res, 200, Json{{"ok", true}});
            json_reply(res, 409,
                       Json{{"error",
                             "velto refused the exit request and keeps running, as it does when its last "
                             "window closes; send {\"code\": 0} or choose Quit in the tray menu to quit"}});
        });
        server_->Post(R"(/shell/window/([^/]+)/close)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::string label = req.matches[1];
            auto closed = on_main<bool>([this, label](std::function<void(bool)> reply) {
                if (!with_window(label, [](Window&) {})) return reply(false);
                WindowEvent ev{WindowEvent::Kind::CloseRequested};
                if (parts_.window_event) parts_.window_event(*this, label, ev);
                if (!ev.prevent_close) close_window(label);
                reply(true);
            });
            json_reply(res, closed.value_or(false) ? 200 : 404, Json{{"ok", closed.value_or(false)}});
        });

        // The person moves or resizes a window: {"x", "y", "width", "height"}, its outer frame.
        server_->Post(R"(/shell/window/([^/]+)/place)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::string label = req.matches[1];
            const auto body = parse_json(req.body);
            const auto number = [&](const char* key) {
                return body.is_object() && body.contains(key) && body[key].is_number_integer() &&
                       body[key].get<std::int64_t>() >= -100000 && body[key].get<std::int64_t>() <= 100000;
            };
            if (!number("x") || !number("y") || !number("width") || !number("height") ||
                body["width"].get<std::int64_t>() < DevWindow::kFrame.width ||
                body["height"].get<std::int64_t>() < DevWindow::kFrame.height)
                return json_reply(res, 400,
                                  Json{{"error", "expected {\"x\", \"y\", \"width\", \"height\"}: the outer frame"}});
            const WindowPoint at{body["x"].get<std::int32_t>(), body["y"].get<std::int32_t>()};
            const WindowSize inner{body["width"].get<std::uint32_t>() - DevWindow::kFrame.width,
                                   body["height"].get<std::uint32_t>() - DevWindow::kFrame.height};
            auto placed = on_main<bool>([this, label, at, inner](std::function<void(bool)> reply) {
                const auto place = window_control(label);
                if (!place || !place->set_position(at) || !place->set_size(inner)) return reply(false);
                window_event(label, WindowEvent::Kind::Moved);
                window_event(label, WindowEvent::Kind::Resized);
                reply(true);
            });
            json_reply(res, placed.value_or(false) ? 200 : 404, Json{{"ok", placed.value_or(false)}});
        });
        // The person brings a window to the front.
        server_->Post(R"(/shell/window/([^/]+)/focus)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::string label = req.matches[1];
            auto focused = on_main<bool>([this, label](std::function<void(bool)> reply) {
                if (!with_window(label, [](Window& w) { w.info.visible = w.info.focused = true; })) return reply(false);
                window_event(label, WindowEvent::Kind::Focused);
                reply(true);
            });
            json_reply(res, focused.value_or(false) ? 200 : 404, Json{{"ok", focused.value_or(false)}});
        });
        add_web_window_routes();
        // The person turns from a window to another application.
        server_->Post(R"(/shell/window/([^/]+)/blur)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            std::string label = req.matches[1];
            auto blurred = on_main<bool>([this, label](std::function<void(bool)> reply) {
                if (!with_window(label, [](Window& w) { w.info.focused = false; })) return reply(false);
                window_event(label, WindowEvent::Kind::Blurred);
                reply(true);
            });
            json_reply(res, blurred.value_or(false) ? 200 : 404, Json{{"ok", blurred.value_or(false)}});
        });

        // The server sits behind the front door (host.h) and answers one request per connection, so that
        // every request head that comes through the door passes its limits.
        auto inner = bind_inner(*server_);
        if (!inner) return std::unexpected(inner.error());
        inner_ = *inner;
        server_thread_ = std::thread([this] {
            platform::set_thread_name("shell-server");
            server_->listen_after_bind();
        });
        // A stop() before the accept loop runs would be lost and the loop would never end.
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto door = FrontDoor::open(*inner_, {.body_limit = kBodyLimit});
        if (!door) return std::unexpected(door.error());
        front_door_ = std::move(*door);
        port_ = front_door_->port();
        return {};
    }

    // ---- Web windows: helpers and the routes of what the page does ----
    std::shared_ptr<WebRecord> web_of(std::string_view label) const {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label) return w.web;
        return nullptr;
    }
    bool has_init_scripts(const std::string& id) const {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (same_secret(w.id, id)) return !w.init_scripts.empty();
        return false;
    }
    std::shared_ptr<LayerRecord> layer_of(std::string_view label) const {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label) return w.layer;
        return nullptr;
    }
    // The jar of the window's browser data folder (under mu_).
    CookieJar* jar_of(std::string_view label) {
        for (const auto& w : windows_)
            if (w.info.label == label && w.web)
                return &jars_.try_emplace(w.web->described.data_folder, w.web->described.data_folder).first->second;
        return nullptr;
    }
    // Runs fn on the main thread: at once when this is it, else posted and waited for.
    template <class T>
    std::optional<T> on_main_now(std::function<void(std::function<void(T)>)> fn) {
        if (std::this_thread::get_id() == main_thread_) {
            std::optional<T> out;
            fn([&out](T value) {
                if (!out) out = std::move(value);
            });
            return out;
        }
        return on_main<T>(std::move(fn));
    }
    // A top-level navigation of the window, asked of the navigation handler: none when there is no
    // such web window, else whether it went ahead. A navigation that goes ahead loads at once.
    std::optional<bool> page_navigates(const std::string& label, const std::string& url) {
        auto verdict = on_main_now<std::optional<bool>>([this, label, url](auto reply) {
            if (const auto layer = layer_of(label)) {
                if (!layer->navigation || !layer->navigation(url)) return reply(false);
                with_window(label, [&](Window& w) { w.info.url = url; });
                if (parts_.page_load) parts_.page_load(*this, label);
                return reply(true);
            }
            const auto web = web_of(label);
            if (!web) return reply(std::nullopt);
            const auto& ask = web->described.handlers.navigation;
            if (ask && !ask(*this, url)) return reply(false);
            with_window(label, [&](Window& w) { w.info.url = url; });
            if (web->described.handlers.page_load) web->described.handlers.page_load(*this, url);
            if (parts_.page_load) parts_.page_load(*this, label);
            reply(true);
        });
        return verdict.value_or(std::nullopt);
    }

    void add_web_window_routes() {
        // The webview record: what the application built and did.
        server_->Get(R"(/shell/window/([^/]+)/webview)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const std::string label = req.matches[1];
            std::lock_guard lk(mu_);
            for (const auto& w : windows_) {
                if (w.info.label != label || !w.web) continue;
                const auto& described = w.web->described;
                Json cookies = Json::array();
                auto& jar = jars_.try_emplace(described.data_folder, described.data_folder).first->second;
                for (const auto& c : jar.all()) cookies.push_back(cookie_json(c));
                return json_reply(res, 200,
                                  Json{{"label", label},
                                       {"url", w.info.url},
                                       {"title", w.web->title},
                                       {"visible", w.info.visible},
                                       {"focused", w.info.focused},
                                       {"size", Json::array({described.width, described.height})},
                                       {"minSize", Json::array({described.min_width, described.min_height})},
                                       {"dataFolder", described.data_folder.string()},
                                       {"initScripts", described.init_scripts},
                                       {"scriptsRun", w.web->scripts_run},
                                       {"cookies", cookies},
                                       {"windowBackground", rgba_json(w.web->window_background)},
                                       {"webviewBackground", rgba_json(w.web->webview_background)},
                                       {"theme", w.web->theme == WebTheme::Dark ? "dark" : "light"}});
            }
            json_reply(res, 404, Json{{"error", "no such web window"}});
        });
        const auto text_of = [](const httplib::Request& req, const char* key) -> std::optional<std::string> {
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
            return body[key].get<std::string>();
        };
        // The page navigates its top frame: the application's verdict, {"allowed"}.
        server_->Post(R"(/shell/window/([^/]+)/navigate)",
                      [this, text_of](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, control_token_)) return;
                          const auto url = text_of(req, "url");
                          if (!url) return json_reply(res, 400, Json{{"error", "expected {\"url\": text}"}});
                          const auto verdict = page_navigates(req.matches[1], *url);
                          if (!verdict) return json_reply(res, 404, Json{{"error", "no such web window"}});
                          json_reply(res, 200, Json{{"allowed", *verdict}});
                      });
        // The page's title changed: the title bar's text, {"title"}.
        server_->Post(R"(/shell/window/([^/]+)/title)",
                      [this, text_of](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, control_token_)) return;
                          const auto title = text_of(req, "title");
                          if (!title) return json_reply(res, 400, Json{{"error", "expected {\"title\": text}"}});
                          const std::string label = req.matches[1];
                          auto shown = on_main<std::optional<std::string>>([this, label, title = *title](auto reply) {
                              const auto web = web_of(label);
                              if (!web) return reply(std::nullopt);
                              const auto& rule = web->described.handlers.title_changed;
                              std::string text = rule ? rule(*this, title) : title;
                              std::lock_guard lk(mu_);
                              web->title = text;
                              reply(std::move(text));
                          });
                          if (!shown || !*shown) return json_reply(res, 404, Json{{"error", "no such web window"}});
                          json_reply(res, 200, Json{{"title", **shown}});
                      });
        // The page asks for a new window: never made; the handler hears of it.
        server_->Post(R"(/shell/window/([^/]+)/new-window)",
                      [this, text_of](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, control_token_)) return;
                          const auto url = text_of(req, "url");
                          if (!url) return json_reply(res, 400, Json{{"error", "expected {\"url\": text}"}});
                          const std::string label = req.matches[1];
                          auto heard = on_main<bool>([this, label, url = *url](auto reply) {
                              const auto web = web_of(label);
                              if (web && web->described.handlers.new_window)
                                  web->described.handlers.new_window(*this, url);
                              reply(web != nullptr);
                          });
                          json_reply(res, heard.value_or(false) ? 200 : 404, Json{{"opened", false}});
                      });
        // The page starts a download into {"path"}: the application's verdict and the path it goes to,
        // {"allowed", "path"}.
        server_->Post(R"(/shell/window/([^/]+)/download)",
                      [this, text_of](const httplib::Request& req, httplib::Response& res) {
                          if (!allowed(req, res, control_token_)) return;
                          const auto url = text_of(req, "url");
                          const auto path = text_of(req, "path");
                          if (!url || !path)
                              return json_reply(res, 400, Json{{"error", "expected {\"url\": text, \"path\": text}"}});
                          const std::string label = req.matches[1];
                          auto verdict = on_main<std::optional<Json>>(
                              [this, label, url = *url, path = std::filesystem::path(*path)](auto reply) mutable {
                                  const auto web = web_of(label);
                                  if (!web) return reply(std::nullopt);
                                  const auto& ask = web->described.handlers.download_requested;
                                  const bool go = !ask || ask(*this, url, path);
                                  reply(Json{{"allowed", go}, {"path", path.string()}});
                              });
                          if (!verdict || !*verdict) return json_reply(res, 404, Json{{"error", "no such web window"}});
                          json_reply(res, 200, **verdict);
                      });
        // A download ended, {"url", "path" (text or null), "ok"}.
        server_->Post(R"(/shell/window/([^/]+)/download-finished)", [this](const httplib::Request& req,
                                                                           httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.value("url", Json()).is_string() || !body.value("ok", Json()).is_boolean() ||
                !(body.value("path", Json()).is_string() || body.value("path", Json()).is_null()))
                return json_reply(res, 400,
                                  Json{{"error", "expected {\"url\": text, \"path\": text or null, \"ok\"}"}});
            const std::string label = req.matches[1];
            std::filesystem::path path;
            if (body["path"].is_string()) path = std::filesystem::path(body["path"].get<std::string>());
            auto heard = on_main<bool>(
                [this, label, url = body["url"].get<std::string>(), path, ok = body["ok"].get<bool>()](auto reply) {
                    const auto web = web_of(label);
                    if (web && web->described.handlers.download_finished)
                        web->described.handlers.download_finished(*this, url, path, ok);
                    reply(web != nullptr);
                });
            json_reply(res, heard.value_or(false) ? 200 : 404, Json{{"ok", heard.value_or(false)}});
        });
        // The page asks a question of a kind: the answer's code, {"answer"}.
        server_->Post(R"(/shell/window/([^/]+)/question)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, control_token_)) return;
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.contains("kind") || !body["kind"].is_number_integer())
                return json_reply(res, 400, Json{{"error", "expected {\"kind\": number}"}});
            const std::string label = req.matches[1];
            auto answer = on_main<std::optional<int>>([this, label, kind = body["kind"].get<int>()](auto reply) {
                const auto web = web_of(label);
                if (!web) return reply(std::nullopt);
                reply(web->described.handlers.question ? web->described.handlers.question(*this, kind) : 0);
            });
            if (!answer || !*answer) return json_reply(res, 404, Json{{"error", "no such web window"}});
            json_reply(res, 200, Json{{"answer", **answer}});
        });
        // A command the page invokes, {"origin", "args"}: handed on as this window's webview with the
        // page's current address; only a call from that address's origin carries the page's trust.
        server_->Post(
            R"(/shell/window/([^/]+)/invoke/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
                if (!allowed(req, res, control_token_)) return;
                if (!page_message_fits(req.body, res)) return;
                const auto body = parse_json(req.body);
                if (!body.is_object() || !body.contains("origin") || !body["origin"].is_string())
                    return json_reply(res, 400, Json{{"error", "expected {\"origin\": text, \"args\": object}"}});
                const std::string label = req.matches[1];
                const auto url = current_url(label);
                if (!url) return json_reply(res, 404, Json{{"error", "no such web window"}});
                InvokeRequest call;
                call.window = call.webview = label;
                call.command = req.matches[2];
                call.url = *url;
                call.page = PageKind::Remote;
                call.origin = body["origin"].get<std::string>();
                if (body.contains("args") && body["args"].is_object()) call.args = body["args"];
                // Raw bytes as an array of byte values, with the call's headers.
                if (body.contains("raw")) {
                    auto raw = platform::raw_body_of(body);
                    if (!raw) return json_reply(res, 400, Json{{"error", raw.error()}});
                    call.raw = std::move(*raw);
                }
                const bool trusted = origin_of(*url) == *call.origin;
                answer_invoke(res, trusted, std::move(call));
            });
    }

    void serve_page(const std::string& label, const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::string path = req.matches[2];
        std::string query;
        for (const auto& [k, v] : req.params)
            if (k != "token")
                query += (query.empty() ? "?" : "&") + httplib::detail::encode_query_param(k) + "=" +
                         httplib::detail::encode_query_param(v);
        const auto window = window_of(id);
        const bool own_page = window && window->url.starts_with("velto://") && parts_.own_pages;
        SchemeResponse answer;
        if (own_page && req.method != "GET" && req.method != "HEAD") {
            answer = SchemeResponse{405, "", "", {}};
        } else if (own_page) {
            answer = parts_.own_pages(path + query);
        } else if (auto it = parts_.schemes.find("velto"); it != parts_.schemes.end()) {
            // The application's scheme sees the path as the page sent it, its escapes kept.
            std::string_view raw = std::string_view(req.target).substr(0, req.target.find('?'));
            const std::string prefix = "/window/" + id;
            const std::string raw_path = raw.starts_with(prefix) ? std::string(raw.substr(prefix.size())) : path;
            SchemeRequest sreq{label, req.method, raw_path + query, {}, req.body};
            for (const auto& [k, v] : req.headers)
                if (k != "X-Velto-Token") sreq.headers.emplace(k, v);
            auto got = on_main<SchemeResponse>([this, handler = it->second, sreq = std::move(sreq)](
                                                   std::function<void(SchemeResponse)> reply) mutable {
                handler(*this, std::move(sreq), std::move(reply));
            });
            if (got) answer = std::move(*got);
        }
        const std::string reached = reached_origin(req);
        for (auto& [name, value] : answer.headers)
            // The pages' policy names the command channel of a webview; here it is this server.
            if (name == "Content-Security-Policy")
                for (auto at = value.find(kCommandChannelOrigin); at != std::string::npos;
                     at = value.find(kCommandChannelOrigin, at + reached.size()))
                    value.replace(at, kCommandChannelOrigin.size(), reached);
        // The root of a window whose page nobody here serves (a remote site, local screens not in
        // place yet) shows the shell's placeholder, so that the window still has the shell's channel.
        const bool unserved = answer.status == 404 || answer.status == 403 || answer.status == 503;
        if (unserved && path == "/" && req.method == "GET" && answer.headers.empty())
            answer = SchemeResponse{200, "text/html; charset=utf-8", std::string(placeholder_page()), {}};
        const bool page = answer.status == 200 && answer.content_type.starts_with("text/html");
        // Every page gets the shell's global object first, as a webview shell puts it into each page.
        if (page) answer.body = with_shell_script(std::move(answer.body), id, has_init_scripts(id));
        if (page)
            res.set_header("Set-Cookie", fmt::format("{}={}; Path=/window/{}/; HttpOnly; SameSite=Strict", kPageCookie,
                                                     page_token_, id));
        res.status = answer.status;
        // An answer without a content type goes without one (the local origin's refusals have no headers).
        if (!answer.content_type.empty()) res.set_header("Content-Type", answer.content_type);
        for (const auto& [k, v] : answer.headers) res.set_header(k, v);
        res.body = std::move(answer.body);
        if (page && parts_.page_load) post([this, label] { parts_.page_load(*this, label); });
    }

    // ---- The web windows in a person's browser (web_view.h) ----
    void note_asked(const std::string& label, const std::string& url, bool counted = true) {
        std::lock_guard lk(mu_);
        for (auto& w : windows_)
            if (w.info.label == label && w.web) {
                w.web->asked = url;
                if (counted) ++w.web->asked_count;
            }
    }

    // The window's page in the browser: from its view port, when the dev shell passes its origin on.
    // The window's page is at http://<scheme>.localhost of a scheme the application serves.
    bool shows_scheme_pages(const std::string& label) const {
        const auto url = current_url(label);
        if (!url) return false;
        const auto origin = origin_of(*url);
        for (const auto& [scheme, handler] : parts_.schemes)
            if (origin == "http://" + scheme + ".localhost") return true;
        return false;
    }

    void show_web_window(const std::string& label, httplib::Response& res) {
        const auto url = current_url(label).value_or("about:blank");
        if (const auto entry = view_entry(label)) return res.set_redirect(*entry, 303);
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        const std::string text =
            url == "about:blank"
                ? std::string("This window of velto's shows no page yet. Reload this page once it does.")
                : fmt::format(
                      "This window of velto's shows {}. The dev shell shows only pages served on this "
                      "machine (http://127.0.0.1 or http://localhost) in a browser; it passes no page "
                      "of another site on.",
                      url);
        res.set_content(window_gone_page(fmt::format("velto's window \"{}\"", label), text),
                        "text/html; charset=utf-8");
    }

    std::optional<std::string> view_entry(const std::string& label) override {
        const auto url = current_url(label);
        if (!url) return std::nullopt;
        const auto origin = origin_of(*url);
        if (!viewable_origin(origin)) return std::nullopt;
        std::lock_guard lk(views_mu_);
        auto& port = views_[label + " " + origin];
        if (!port) {
            auto opened = WebViewPort::open(*this, label, origin, own_origin());
            if (!opened) {
                std::fprintf(stderr, "dev shell: the window %s cannot be shown: %s\n", label.c_str(),
                             opened.error().c_str());
                views_.erase(label + " " + origin);
                return std::nullopt;
            }
            port = std::move(*opened);
        }
        return port->entry();
    }
    std::optional<std::string> view_url(const std::string& label) override { return current_url(label); }
    std::string view_cookies(const std::string& label, const std::string& url) override {
        std::lock_guard lk(mu_);
        auto* jar = jar_of(label);
        if (!jar) return {};
        std::string out;
        for (const auto& c : jar->for_url(url, unix_now())) out += (out.empty() ? "" : "; ") + c.name + "=" + c.value;
        return out;
    }
    void view_keep_cookie(const std::string& label, const std::string& text, const std::string& url) override {
        const auto rest = url.substr(url.find("://") + 3);
        const auto host = rest.substr(0, rest.find_first_of(":/?#"));
        auto cookie = parse_set_cookie(text, host, unix_now());
        if (!cookie) return;
        std::lock_guard lk(mu_);
        if (auto* jar = jar_of(label)) (void)jar->set(*cookie, unix_now());
    }
    std::optional<bool> view_navigates(const std::string& label, const std::string& url) override {
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                if (w.info.label == label && w.web && w.web->asked == url) {
                    w.web->asked.reset();
                    return true;
                }
        }
        return page_navigates(label, url);
    }
    bool view_went_on(const std::string& label, const std::string& url) override {
        std::unique_lock lk(mu_);
        const auto record = [&]() -> WebRecord* {
            for (auto& w : windows_)
                if (w.info.label == label && w.web) return w.web.get();
            return nullptr;
        };
        first_loads_.wait_for(lk, std::chrono::seconds(15), [&] { return !record() || !record()->loading; });
        const auto* web = record();
        return web && web->loaded_from == url;
    }
    bool view_link(const std::string& label, const std::string& url) override {
        const bool goes = page_navigates(label, url).value_or(false);
        if (goes) note_asked(label, url);
        return goes;
    }
    void view_shown(const std::string& label, const std::string& url) override { note_asked(label, url, false); }
    void view_invoke(const std::string& label, const std::string& command, const std::string& origin,
                     const httplib::Request& req, httplib::Response& res) override {
        const auto url = current_url(label);
        if (!url) return json_reply(res, 404, Json{{"error", "no such web window"}});
        InvokeRequest call;
        call.window = call.webview = label;
        call.command = command;
        call.url = *url;
        call.page = PageKind::Remote;
        call.origin = origin;
        if (req.get_header_value("Content-Type").starts_with("application/octet-stream")) {
            RawBody raw{req.body, {}};
            for (const auto& [k, v] : req.headers)
                if (k != "Cookie") raw.headers.emplace(k, v);
            call.raw = std::move(raw);
        } else if (!req.body.empty()) {
            auto args = read_page_arguments(req.body);
            if (!args) return json_reply(res, 400, Json{{"error", args.error()}});
            call.args = std::move(*args);
        }
        const bool trusted = origin_of(*url) == origin;
        answer_invoke(res, trusted, std::move(call));
    }
    bool view_emit(const std::string& label, const std::string& event, const std::string& body) override {
        if (!web_of(label)) return false;
        const auto payload = parse_json(body.empty() ? std::string("null") : body);
        if (payload.is_discarded()) return false;
        post([this, label, event, text = payload.dump()] { page_events().deliver(*this, label, event, text); });
        return true;
    }
    Json view_events(const std::string& label, std::uint64_t after) override {
        Json out = Json::array();
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label && w.web)
                for (const auto& e : w.events)
                    if (e["seq"].get<std::uint64_t>() > after) out.push_back(e);
        return out;
    }
    std::optional<Json> view_state(const std::string& label) override {
        std::lock_guard lk(mu_);
        const auto window = std::find_if(windows_.begin(), windows_.end(),
                                         [&](const Window& w) { return w.info.label == label && w.web; });
        if (window == windows_.end()) return std::nullopt;
        const auto inner = window->place->inner_size().value_or(WindowSize{1280, 800});
        const double width = std::max<double>(inner.width, 1), height = std::max<double>(inner.height, 1);
        Json layers = Json::array();
        for (const auto& w : windows_) {
            if (w.info.parent != label || !w.layer) continue;
            layers.push_back(Json{{"label", w.info.label},
                                  {"visible", w.info.visible},
                                  {"left", w.layer->position.x / width},
                                  {"top", w.layer->position.y / height},
                                  {"width", std::min(1.0, w.layer->size.width / width)},
                                  {"height", std::min(1.0, w.layer->size.height / height)}});
        }
        return Json{{"seq", window->web->asked_count},
                    {"visible", window->info.visible},
                    {"scripts", window->web->scripts_run.size()},
                    {"events", window->next_seq - 1},
                    {"layers", layers}};
    }
    std::optional<std::string> view_script(const std::string& label, std::size_t index) override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label && w.web && index < w.web->scripts_run.size()) return w.web->scripts_run[index];
        return std::nullopt;
    }
    std::vector<std::string> view_init_scripts(const std::string& label) override {
        const auto web = web_of(label);
        return web ? web->described.init_scripts : std::vector<std::string>{};
    }
    std::optional<std::string> view_layer_address(const std::string& label, const std::string& layer) override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == layer && w.info.parent == label && w.layer) return address_of(w);
        return std::nullopt;
    }
    void view_new_window(const std::string& label, const std::string& url) override {
        (void)on_main<bool>([this, label, url](auto reply) {
            const auto web = web_of(label);
            if (web && web->described.handlers.new_window) web->described.handlers.new_window(*this, url);
            reply(web != nullptr);
        });
    }

    void stop_server() {
        // The view ports first: they ask the shell about their windows.
        {
            std::map<std::string, std::unique_ptr<WebViewPort>> views;
            {
                std::lock_guard lk(views_mu_);
                views.swap(views_);
            }
        }
        // The server first, so that what it still answers reaches the door before the door closes.
        if (server_) server_->stop();
        if (server_thread_.joinable()) server_thread_.join();
        if (front_door_) front_door_->close();
        if (inner_) release_inner(*inner_);
        inner_.reset();
    }

    Builder::Parts parts_;
    ShellConfig config_;
    std::string page_token_;
    std::string control_token_;
    std::unique_ptr<DeepLinks> deep_links_;
    std::unique_ptr<SingleInstance> instance_;
    std::filesystem::path address_file_;  // set while this copy holds the instance lock
    std::unique_ptr<StopSignals> stop_signals_;
    bool handed_over_ = false;

    std::unique_ptr<httplib::Server> server_;
    std::thread server_thread_;
    std::unique_ptr<FrontDoor> front_door_;
    std::optional<InnerAddress> inner_;
    int port_ = 0;

    std::function<void(App&, RunEvent&)> callback_;
    std::mutex queue_mu_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool loop_ended_ = false;  // under queue_mu_
    bool running_ = true;
    int exit_code_ = 0;

    std::shared_ptr<DevScreens> screens_ = std::make_shared<DevScreens>();
    mutable std::mutex mu_;
    // Told when a window's first load of an address velto sent it to ends.
    std::condition_variable first_loads_;
    std::vector<Window> windows_;
    std::vector<std::string> opened_;
    std::optional<std::string> open_refusal_;  // the system's refusal of every open, while set
    std::vector<Json> notifications_;
    std::vector<std::string> opened_files_;  // files opened with their program
    std::vector<std::string> revealed_;      // files shown selected in their folder
    std::shared_ptr<TrayIcon> tray_;
    std::map<std::filesystem::path, CookieJar> jars_;  // by browser data folder
    NextClear next_clear_ = NextClear::Clear;
    std::thread::id main_thread_;
    std::shared_ptr<DevPopupMenus> menus_;
    // The view ports of the web windows, by label and page origin; they outlive a window, so that a
    // browser that showed it finds it again when velto opens it anew.
    std::mutex views_mu_;
    std::map<std::string, std::unique_ptr<WebViewPort>> views_;
};

}  // namespace
}  // namespace velto::platform::dev_shell

namespace velto::platform::dev_shell {

std::expected<std::unique_ptr<Shell>, std::string> start(Builder::Parts parts, const ShellConfig& config) {
    auto shell = std::make_unique<DevShell>(std::move(parts), config);
    if (auto ok = shell->start(); !ok) return std::unexpected(ok.error());
    return shell;
}

}  // namespace velto::platform::dev_shell
