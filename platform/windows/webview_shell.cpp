#include "platform/windows/webview_shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/dev_shell/host.h"
#include "platform/json_limits.h"
#include "platform/json_object.h"
#include "platform/known_folders.h"
#include "platform/process_control.h"
#include "platform/raw_body_json.h"
#include "platform/single_instance.h"
#include "platform/windows/app_icon.h"
#include "platform/windows/file_opener.h"
#include "platform/windows/native_window.h"
#include "platform/windows/popup_menu.h"
#include "platform/windows/registry.h"
#include "platform/windows/runtime_notice_window.h"
#include "platform/windows/session_end_window.h"
#include "platform/windows/tray_icon.h"
#include "platform/windows/webview_host.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::webview_shell {

const char* const kBridgeScript = R"(
(function () {
  if (window.__VELTO__ || !window.chrome || !window.chrome.webview) return;
  const channel = window.chrome.webview;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  channel.addEventListener("message", function (e) {
    const m = e.data;
    if (!m || typeof m !== "object") return;
    if ("id" in m) {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if ("error" in m) p.reject(m.error);
      else if ("bytes" in m) p.resolve(new Uint8Array(m.bytes).buffer);
      else p.resolve(m.ok);
    } else if ("event" in m) {
      for (const h of (listeners.get(m.event) || []).slice()) {
        try { h({event: m.event, payload: m.payload}); } catch (err) { console.error(err); }
      }
    }
  });
  window.__VELTO__ = {
    invoke(command, args, options) {
      return new Promise(function (resolve, reject) {
        const id = next++;
        pending.set(id, {resolve, reject});
        // Raw bytes cross as byte values, with the call's own headers.
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                    : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          channel.postMessage({id: id, cmd: String(command), raw: Array.from(bytes),
                               headers: (options && options.headers) || {}});
        } else {
          channel.postMessage({id: id, cmd: String(command), args: args || {}});
        }
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
    },
    emit(event, payload) {
      channel.postMessage({emit: String(event), payload: payload === undefined ? null : payload});
      return Promise.resolve();
    }
  };
})();
)";

namespace {

constexpr UINT kRunMessage = WM_APP + 40;
constexpr const wchar_t* kWebWindowClass = L"VeltoWebWindow";
constexpr const wchar_t* kFloatingWindowClass = L"VeltoFloatingWindow";
constexpr const char* kRuntimePage = kWebviewRuntimePage;

// Runs work on the main thread's loop; answers wait for it from other threads.
//
// A question asked from another thread (call) is a task whose function may reach into the asker's
// frame. The asker waits for its answer for the answer time; a task not yet begun by then is given
// up and never runs (the frame it reaches into is gone once the asker returns), and a task already
// under way is waited for to its end. The ticket they share says which it is, under its lock.
class Dispatcher {
public:
    // A line for the log about a loop that answered late; from the main thread or the waiting one.
    using Stall = std::function<void(const std::string&)>;
    // What the main thread runs, and since when.
    struct Busy {
        const char* what;
        std::chrono::steady_clock::time_point since;
    };

    Dispatcher(DWORD thread, std::chrono::milliseconds answer_time) : thread_(thread), answer_time_(answer_time) {}

    // Work posted before the loop's window existed runs once the loop does.
    void attach(HWND window) {
        std::lock_guard lk(mu_);
        window_ = window;
        if (!queue_.empty()) PostMessageW(window_, kRunMessage, 0, 0);
    }
    // Set before the loop runs; none once the shell is torn down.
    void on_stall(Stall stall) {
        std::lock_guard lk(mu_);
        stall_ = std::make_shared<Stall>(std::move(stall));
    }
    bool on_main() const { return GetCurrentThreadId() == thread_; }

    // False when the loop takes no more work (the function is dropped). `name` names it in the log
    // while it holds the loop.
    bool post(std::function<void()> fn, const char* name = "a task the application posted") {
        return push(Task{name, std::move(fn), nullptr});
    }

    void drain() {
        for (;;) {
            Task task;
            {
                std::lock_guard lk(mu_);
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            if (task.ticket && !task.ticket->begin()) {
                say(
                    fmt::format("\"{}\" was given up by its asker before the window thread came to it {} ms after "
                                "it was asked; it is dropped unrun",
                                task.name, ms_since(task.asked)));
                continue;
            }
            Doing doing(*this, task.name);
            task.run();
        }
    }

    // Says what the main thread does while it runs something other than the loop's tasks (the
    // start's set-up), for the line about a question that waited for it.
    class Doing {
    public:
        Doing(Dispatcher& loop, const char* what) : loop_(loop) {
            std::lock_guard lk(loop_.mu_);
            before_ = loop_.doing_;
            loop_.doing_ = Busy{what, std::chrono::steady_clock::now()};
        }
        ~Doing() {
            std::lock_guard lk(loop_.mu_);
            loop_.doing_ = before_;
        }
        Doing(const Doing&) = delete;
        Doing& operator=(const Doing&) = delete;

    private:
        Dispatcher& loop_;
        std::optional<Busy> before_;
    };

    // Runs fn on the main thread and gives its answer; none when the loop did not come to it in
    // time (it never runs then) or takes no more work. `name` names the question in the log.
    template <class T>
    std::optional<T> call(const char* name, std::function<T()> fn) {
        if (on_main()) return fn();
        auto ticket = std::make_shared<Ticket>();
        auto answer = std::make_shared<std::optional<T>>();
        // The task holds its function, the ticket and the answer's place: nothing of the asker's but
        // what fn reaches, and fn runs only while the asker waits.
        auto run = [fn = std::move(fn), ticket, answer] {
            std::optional<T> got;
            try {
                got.emplace(fn());
            } catch (...) {
                // No answer: the asker hears none, the loop goes on.
            }
            ticket->end([&] { *answer = std::move(got); });
        };
        const auto asked = std::chrono::steady_clock::now();
        // A loop that takes no more work answers nothing, at once: nobody waits for it.
        if (!push(Task{name, std::move(run), ticket, asked})) return std::nullopt;
        switch (ticket->wait(answer_time_)) {
            case Ticket::Stage::Done: break;
            case Ticket::Stage::Running:
                say(fmt::format("\"{}\" has run on the window thread for over {} ms; its asker waits for its end", name,
                                answer_time_.count()));
                ticket->wait_for_end();
                say(fmt::format("\"{}\" ended {} ms after it was asked", name, ms_since(asked)));
                break;
            case Ticket::Stage::GivenUp:  // it will never run
                say(fmt::format("the window thread did not come to \"{}\" within {} ms, held by {}; it is given up",
                                name, answer_time_.count(), holder()));
                return std::nullopt;
            default: return std::nullopt;  // dropped unrun when the loop closed
        }
        std::lock_guard lk(ticket->mu);
        return std::move(*answer);
    }

    // No more work is taken; what waits is dropped (its askers hear no answer at once).
    void close() {
        std::deque<Task> dropped;
        {
            std::lock_guard lk(mu_);
            closed_ = true;
            dropped.swap(queue_);
        }
        for (auto& task : dropped)
            if (task.ticket) task.ticket->drop();
    }

private:
    // One question's state, shared by its asker and its task.
    struct Ticket {
        enum class Stage { Waiting, Running, Done, GivenUp, Dropped };
        std::mutex mu;
        std::condition_variable changed;
        Stage stage = Stage::Waiting;

        // The task may run: false when its asker gave up.
        bool begin() {
            std::lock_guard lk(mu);
            if (stage != Stage::Waiting) return false;
            stage = Stage::Running;
            return true;
        }
        template <class F>
        void end(F&& keep_answer) {
            {
                std::lock_guard lk(mu);
                keep_answer();
                stage = Stage::Done;
            }
            changed.notify_all();
        }
        void drop() {
            {
                std::lock_guard lk(mu);
                if (stage == Stage::Waiting) stage = Stage::Dropped;
            }
            changed.notify_all();
        }
        // Done, Dropped, Running (under way when the time was up) or GivenUp (just now: it never runs).
        Stage wait(std::chrono::milliseconds limit) {
            std::unique_lock lk(mu);
            if (changed.wait_for(lk, limit, [&] { return stage == Stage::Done || stage == Stage::Dropped; }))
                return stage;
            if (stage == Stage::Waiting) stage = Stage::GivenUp;
            return stage;
        }
        // A task under way always ends (its run catches what its function throws).
        void wait_for_end() {
            std::unique_lock lk(mu);
            changed.wait(lk, [&] { return stage == Stage::Done; });
        }
    };
    struct Task {
        const char* name = "";
        std::function<void()> run;
        std::shared_ptr<Ticket> ticket;  // a question's; none for posted work
        std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
    };

    bool push(Task task) {
        std::lock_guard lk(mu_);
        if (closed_) return false;
        queue_.push_back(std::move(task));
        if (window_) PostMessageW(window_, kRunMessage, 0, 0);
        return true;
    }
    static long long ms_since(std::chrono::steady_clock::time_point then) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count();
    }
    // What holds the main thread now, for the log.
    std::string holder() {
        std::lock_guard lk(mu_);
        if (!doing_)
            // Outside a task nothing says what runs (a window's message, the runtime's own work, or
            // nothing): the line says only that it was no task of velto's.
            return fmt::format("no task of velto's, with {} tasks waiting", queue_.size());
        return fmt::format("\"{}\" for {} ms, with {} tasks waiting", doing_->what, ms_since(doing_->since),
                           queue_.size());
    }
    void say(const std::string& line) {
        std::shared_ptr<Stall> stall;
        {
            std::lock_guard lk(mu_);
            stall = stall_;
        }
        if (stall && *stall) (*stall)(line);
    }

    const DWORD thread_;
    const std::chrono::milliseconds answer_time_;
    std::shared_ptr<Stall> stall_;  // under mu_
    std::mutex mu_;
    HWND window_ = nullptr;
    std::deque<Task> queue_;
    std::optional<Busy> doing_;  // what the main thread runs, when it is a task or the set-up
    bool closed_ = false;
};

std::string gone_text() { return "the window is gone"; }

// The brush of the floating windows' ground, made once for the run.
HBRUSH see_through_brush() {
    static HBRUSH brush = CreateSolidBrush(kSeeThroughColour);
    return brush;
}

// An answer without a value, as the window control gives it.
std::expected<void, std::string> void_of(const std::expected<std::monostate, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
}

// A window's place and capture protection, asked on the main thread.
class NativeControl final : public WindowControl {
public:
    NativeControl(std::shared_ptr<Dispatcher> loop, HWND window) : loop_(std::move(loop)), window_(window) {}

    // The window was destroyed: every later call fails.
    void forget() { gone_ = true; }
    // The least outer size at the window's dots per inch now (it follows a move to another monitor).
    SIZE min_track_size() const {
        if (min_logical_.cx <= 0 && min_logical_.cy <= 0) return {};
        const UINT dpi = window_dpi(window_);
        return outer_size_for(window_, MulDiv(min_logical_.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                              MulDiv(min_logical_.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI), dpi);
    }

    std::expected<WindowPoint, std::string> outer_position() const override {
        return ask<WindowPoint>("outer_position", [&]() -> std::expected<WindowPoint, std::string> {
            RECT r{};
            if (!GetWindowRect(window_, &r)) return std::unexpected(system_error_text(GetLastError()));
            return WindowPoint{r.left, r.top};
        });
    }
    std::expected<WindowSize, std::string> outer_size() const override {
        return ask<WindowSize>("outer_size", [&]() -> std::expected<WindowSize, std::string> {
            RECT r{};
            if (!GetWindowRect(window_, &r)) return std::unexpected(system_error_text(GetLastError()));
            return size_of(r);
        });
    }
    std::expected<WindowSize, std::string> inner_size() const override {
        return ask<WindowSize>("inner_size", [&]() -> std::expected<WindowSize, std::string> {
            RECT r{};
            if (!GetClientRect(window_, &r)) return std::unexpected(system_error_text(GetLastError()));
            return size_of(r);
        });
    }
    std::expected<bool, std::string> is_maximized() const override {
        return ask<bool>("is_maximized", [&]() -> std::expected<bool, std::string> { return IsZoomed(window_) != 0; });
    }
    std::expected<bool, std::string> is_minimized() const override {
        return ask<bool>("is_minimized", [&]() -> std::expected<bool, std::string> { return IsIconic(window_) != 0; });
    }
    std::expected<void, std::string> set_min_size(double logical_width, double logical_height) override {
        return void_of(ask<std::monostate>("set_min_size", [&]() -> std::expected<std::monostate, std::string> {
            min_logical_ = {static_cast<LONG>(logical_width), static_cast<LONG>(logical_height)};
            return std::monostate{};
        }));
    }
    std::expected<void, std::string> set_position(WindowPoint at) override {
        return void_of(ask<std::monostate>("set_position", [&]() -> std::expected<std::monostate, std::string> {
            if (!SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
                return std::unexpected(system_error_text(GetLastError()));
            return std::monostate{};
        }));
    }
    std::expected<void, std::string> set_size(WindowSize inner) override {
        return void_of(ask<std::monostate>("set_size", [&]() -> std::expected<std::monostate, std::string> {
            const SIZE outer = outer_size_for(window_, static_cast<LONG>(inner.width), static_cast<LONG>(inner.height),
                                              window_dpi(window_));
            if (!SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
                return std::unexpected(system_error_text(GetLastError()));
            return std::monostate{};
        }));
    }
    std::expected<void, std::string> maximize() override {
        return void_of(ask<std::monostate>("maximize", [&]() -> std::expected<std::monostate, std::string> {
            ShowWindow(window_, SW_MAXIMIZE);
            return std::monostate{};
        }));
    }
    std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() const override {
        return platform::monitor_work_areas();
    }
    std::expected<WindowPoint, std::string> inner_position() const override {
        return ask<WindowPoint>("inner_position", [&]() -> std::expected<WindowPoint, std::string> {
            POINT corner{0, 0};
            if (!ClientToScreen(window_, &corner)) return std::unexpected(std::string("the window is not there"));
            return WindowPoint{corner.x, corner.y};
        });
    }
    std::expected<double, std::string> scale_factor() const override {
        return ask<double>("scale_factor", [&]() -> std::expected<double, std::string> {
            const UINT dpi = GetDpiForWindow(window_);
            if (dpi == 0) return std::unexpected(system_error_text(GetLastError()));
            return dpi / 96.0;
        });
    }
    std::expected<void, std::string> set_ignore_cursor_events(bool ignore) override {
        return void_of(
            ask<std::monostate>("set_ignore_cursor_events", [&]() -> std::expected<std::monostate, std::string> {
                if (!set_mouse_transparent(window_, ignore))
                    return std::unexpected(std::string("the window's mouse transparency did not change"));
                return std::monostate{};
            }));
    }
    std::expected<void, std::string> set_title_bar_colours(const TitleBarColours& colours) override {
        return void_of(
            ask<std::monostate>("set_title_bar_colours", [&]() -> std::expected<std::monostate, std::string> {
                const auto refused = title_bar::set_colours(window_, colours);
                if (refused.size() == 3) return std::unexpected(std::string("the title bar's colours were refused"));
                return std::monostate{};
            }));
    }
    std::expected<void, OsError> set_capture_protection(CaptureProtection protection) override {
        auto done =
            loop_->call<std::expected<void, OsError>>("set_capture_protection", [&]() -> std::expected<void, OsError> {
                if (gone_) return std::unexpected(OsError{static_cast<std::int32_t>(E_HANDLE), gone_text()});
                return exclude_from_capture(window_, protection);
            });
        if (!done) return std::unexpected(OsError{static_cast<std::int32_t>(E_ABORT), "the shell did not answer"});
        return *done;
    }

private:
    static WindowSize size_of(const RECT& r) {
        return {static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
    }

    template <class T>
    std::expected<T, std::string> ask(const char* name, std::function<std::expected<T, std::string>()> fn) const {
        auto done = loop_->call<std::expected<T, std::string>>(name, [&]() -> std::expected<T, std::string> {
            if (gone_) return std::unexpected(gone_text());
            return fn();
        });
        if (!done) return std::unexpected(std::string("the shell did not answer"));
        return *done;
    }

    std::shared_ptr<Dispatcher> loop_;
    HWND window_;
    std::atomic<bool> gone_{false};
    SIZE min_logical_{};  // in pixels at 96 dots per inch
};

// A second webview laid over a window's client area: its own label, page and visibility. Its
// controller sits on the window's native window, above the window's own webview.
struct Layer {
    std::string label;
    std::string url;
    WindowPoint position;
    bool visible = true;
    std::unique_ptr<Webview> webview;
    // What the webview was made with: a new environment makes it again from these.
    std::vector<std::string> scripts;
    WebviewEvents events;
    // Set while its webview is given up (it could not be made): the page to make it again at.
    std::optional<std::string> given_up;
    // A floating window's last message of each event sent to it from its give-up until the page of
    // its new webview loaded: that page gets them then (a pill made again shows what it was last
    // told). Main thread only.
    bool holding_messages = false;
    std::map<std::string, std::string> held_messages;
};

struct WebWindow {
    std::string label;
    std::string url;
    bool floating = false;
    HWND hwnd = nullptr;
    std::unique_ptr<Webview> webview;
    std::shared_ptr<NativeControl> control;
    // Set for a web window (one showing outside pages): its handlers.
    std::shared_ptr<const WebWindowHandlers> web;
    // Made, changed and dropped on the main thread, under the shell's lock.
    std::vector<std::unique_ptr<Layer>> layers;
    // What the webview was made with: a new environment makes it again from these.
    std::vector<std::string> scripts;
    WebviewEvents events;
    // Set while its webview is given up (it could not be made): the page to make it again at.
    std::optional<std::string> given_up;
    // A floating window's last message of each event sent to it from its give-up until the page of
    // its new webview loaded: that page gets them then (a pill made again shows what it was last
    // told). Main thread only.
    bool holding_messages = false;
    std::map<std::string, std::string> held_messages;
};

// A layer's bounds in the window's client area: from its place to the client's far corner, so that
// a layer laid over the whole client follows the window's size.
RECT layer_bounds(const Layer& layer, RECT client) {
    return RECT{layer.position.x, layer.position.y, std::max<LONG>(client.right, layer.position.x),
                std::max<LONG>(client.bottom, layer.position.y)};
}

// The person's choice of light or dark applications.
WebTheme system_theme() {
    const auto value = read_registry_value(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "AppsUseLightTheme");
    if (!value || !*value || (*value)->first != REG_DWORD || (*value)->second.size() < sizeof(DWORD))
        return WebTheme::Light;
    DWORD light = 1;
    std::memcpy(&light, (*value)->second.data(), sizeof light);
    return light == 0 ? WebTheme::Dark : WebTheme::Light;
}

// The system's pop-up menus over the shell's windows; a choice reaches the handlers on the event
// loop after the menu closed.
class ShellPopupMenus final : public PopupMenus, public std::enable_shared_from_this<ShellPopupMenus> {
public:
    explicit ShellPopupMenus(std::function<HWND(std::string_view)> window_of) : window_of_(std::move(window_of)) {}
    std::expected<void, std::string> show(App& app, std::string_view label,
                                          const std::vector<PopupItem>& items) override {
        const HWND window = window_of_(label);
        if (!window) return std::unexpected("no window \"" + std::string(label) + "\" to show the menu on");
        auto chosen = track_popup_menu(window, items);
        if (!chosen) return std::unexpected(chosen.error());
        if (*chosen) app.post([&app, self = shared_from_this(), id = **chosen] { self->press(app, id); });
        return {};
    }

private:
    std::function<HWND(std::string_view)> window_of_;
};

class WebviewShell final : public Shell, public App {
public:
    WebviewShell(Builder::Parts parts, ShellConfig config)
        : parts_(std::move(parts)),
          config_(std::move(config)),
          loop_(std::make_shared<Dispatcher>(GetCurrentThreadId(), config_.answer_time)) {
        loop_->on_stall([this](const std::string& line) { trouble(line); });
        if (parts_.deep_links) deep_links_ = std::make_unique<DeepLinks>(config_.deep_link_schemes);
        state().manage<PopupMenus>(std::make_shared<ShellPopupMenus>([this](std::string_view label) -> HWND {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (w->label == label) return w->hwnd;
            return nullptr;
        }));
    }

    ~WebviewShell() override { tear_down(); }

    std::expected<void, std::string> start() {
        if (parts_.single_instance) {
            auto folder = runtime_dir();
            if (!folder) return std::unexpected(folder.error());
            SecondStart self{parts_.args, dev_shell::working_folder()};
            SingleInstance::Callbacks cb;
            cb.on_second_start = [this](SecondStart s) {
                post_as("the second start", [this, s = std::move(s)]() mutable {
                    person_asked();
                    if (parts_.second_start) parts_.second_start(*this, std::move(s.args), std::move(s.working_dir));
                });
            };
            auto inst = SingleInstance::start(*folder / config_.identifier, self, std::move(cb));
            if (!inst) return std::unexpected(inst.error());
            if ((*inst)->role() == SingleInstance::Role::HandedOver) {
                handed_over_ = true;
                return {};
            }
            instance_ = std::move(*inst);
        }
        // The webviews want a single-threaded apartment on the thread of their windows.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        com_ready_ = SUCCEEDED(com);
        if (auto made = make_window_classes(); !made) return made;
        window_ = CreateWindowExW(0, kShellWindowClass, L"velto", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
        if (!window_)
            return std::unexpected("The shell's window could not be made: " + system_error_text(GetLastError()));
        loop_->attach(window_);
        if (auto runtime = WebviewRuntime::load(profile_folder(), runtime_events())) {
            runtime_ = std::move(*runtime);
        } else {
            // Told to the application (pages_unavailable: its log has it once) and to the person
            // (the notice window, at the start and whenever a window is asked for); the tray keeps
            // working, floating windows stay hidden.
            runtime_error_ = fmt::format("{}; the WebView2 runtime is at {}", runtime.error(), kRuntimePage);
            runtime_trouble_ = runtime_trouble_at_start();
        }
        if (!parts_.setup) return {};
        Dispatcher::Doing doing(*loop_, "the start's set-up");
        return parts_.setup(*this);
    }

    // Shell
    bool handed_over() const override { return handed_over_; }
    App& app() override { return *this; }

    int run(std::function<void(App&, RunEvent&)> callback) override {
        if (handed_over_) return 0;
        callback_ = std::move(callback);
        RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
        {
            Dispatcher::Doing doing(*loop_, "the run's ready event");
            callback_(*this, ready);
        }
        MSG msg;
        while (running_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // The notice window's keys: Tab between its link and buttons, Enter and Escape.
            if (notice_.window() && IsDialogMessageW(notice_.window(), &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        finish();
        tear_down();
        return exit_code_;
    }

    // App
    void post(std::function<void()> fn) override { loop_->post(std::move(fn)); }
    // The shell's own work on the loop, named for the log.
    void post_as(const char* name, std::function<void()> fn) { loop_->post(std::move(fn), name); }
    void exit(int code) override {
        post_as("exit", [this, code] { exit_requested(code); });
    }
    void request_exit() override {
        post_as("request_exit", [this] { exit_requested(std::nullopt); });
    }

    bool create_window(const WindowSpec& wanted) override {
        return loop_->call<bool>("create_window", [&] { return make_window(wanted); }).value_or(false);
    }
    bool show_window(std::string_view label) override {
        return on_window("show_window", label,
                         [this](WebWindow& w) {
                             // Without the runtime a floating window would show nothing but its
                             // ground: it stays hidden; another window gives way to the notice.
                             if (w.floating && !runtime_) return;
                             if (!runtime_) return show_notice(asked_by_person());
                             make_given_up_again(w);
                             if (w.floating) {
                                 // Shown without taking the focus from the application in front.
                                 ShowWindow(w.hwnd, SW_SHOWNOACTIVATE);
                             } else {
                                 ShowWindow(w.hwnd, IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
                                 SetForegroundWindow(w.hwnd);
                             }
                             if (w.webview) w.webview->set_visible(true);
                         }) ||
               on_layer("show_window", label, [this](WebWindow& w, Layer& l) {
                   make_given_up_again(w, l);
                   show_layer(l, true);
               });
    }
    bool hide_window(std::string_view label) override {
        return on_window("hide_window", label,
                         [](WebWindow& w) {
                             ShowWindow(w.hwnd, SW_HIDE);
                             if (w.webview) w.webview->set_visible(false);
                         }) ||
               on_layer("hide_window", label, [](WebWindow&, Layer& l) { show_layer(l, false); });
    }
    bool close_window(std::string_view label) override {
        return loop_
            ->call<bool>("close_window",
                         [&] { return destroy_window(std::string(label)) || drop_layer(std::string(label)); })
            .value_or(false);
    }
    std::vector<WindowInfo> windows() const override {
        std::lock_guard lk(mu_);
        std::vector<WindowInfo> out;
        const HWND front = GetForegroundWindow();
        for (const auto& w : windows_) {
            const bool shown = IsWindowVisible(w->hwnd) != 0;
            out.push_back({w->label, w->url, shown, w->hwnd == front});
            for (const auto& l : w->layers) out.push_back({l->label, l->url, shown && l->visible, false, w->label});
        }
        return out;
    }
    std::expected<WindowPoint, std::string> cursor_position() const override { return platform::cursor_position(); }
    std::expected<std::vector<MonitorInfo>, std::string> monitors() const override { return monitors_with_scale(); }
    std::shared_ptr<WindowControl> window_control(std::string_view label) override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w->label == label) return w->control;
        return nullptr;
    }
    void emit_to(std::string_view label, std::string_view event, Json payload) override {
        const std::string message = Json{{"event", event}, {"payload", std::move(payload)}}.dump();
        post_as("emit_to", [this, label = std::string(label), event = std::string(event), message] {
            bool held = false;
            with_window(label, [&](WebWindow& w) {
                if (!w.holding_messages) return;
                w.held_messages[event] = message;
                held = true;
            });
            if (held) return;
            if (auto* webview = webview_of(label)) webview->post_json(message);
        });
    }
    std::expected<void, std::string> open_url(std::string_view url) override {
        // On the window thread (its apartment is the one the system's openers expect); the
        // system's refusal comes back as its text.
        const auto done = loop_->call<std::expected<void, std::string>>(
            "open_url", [wide = to_wide(url)]() -> std::expected<void, std::string> {
                SetLastError(ERROR_SUCCESS);
                const auto code = reinterpret_cast<INT_PTR>(
                    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
                if (code > 32) return {};
                const DWORD error = GetLastError();
                return std::unexpected(system_error_text(error != ERROR_SUCCESS ? error : static_cast<DWORD>(code)));
            });
        if (!done) return std::unexpected(std::string("velto's window thread is gone"));
        return *done;
    }
    std::expected<void, std::string> open_file(const std::filesystem::path& path) override {
        const auto done = loop_->call<std::expected<void, std::string>>(
            "open_file", [path] { return open_with_default_program(path); });
        if (!done) return std::unexpected(std::string("velto's window thread is gone"));
        return *done;
    }
    std::expected<void, std::string> reveal_file(const std::filesystem::path& path) override {
        const auto done =
            loop_->call<std::expected<void, std::string>>("reveal_file", [path] { return show_in_folder(path); });
        if (!done) return std::unexpected(std::string("velto's window thread is gone"));
        return *done;
    }
    void notify(std::string title, std::string body) override {
        post_as("notify (a tray balloon)", [this, title = std::move(title), body = std::move(body)] {
            if (tray_) (void)tray_->balloon(title, body);
        });
    }
    std::optional<std::string> pages_unavailable() const override {
        std::lock_guard lk(mu_);
        if (runtime_error_.empty()) return std::nullopt;
        return runtime_error_;
    }
    bool eval_script(std::string_view label, std::string_view script) override {
        return loop_
            ->call<bool>("eval_script",
                         [&] {
                             auto* webview = webview_of(std::string(label));
                             return webview && webview->execute_script(script);
                         })
            .value_or(false);
    }
    void set_tray(TrayIcon icon) override {
        {
            std::lock_guard lk(mu_);
            tray_id_ = icon.id;
        }
        post_as("add_tray", [this, icon = std::move(icon)]() mutable { add_tray(std::move(icon)); });
    }
    bool has_tray(std::string_view id) const override {
        std::lock_guard lk(mu_);
        return tray_id_ && *tray_id_ == id;
    }
    std::expected<void, std::string> set_tray_menu(std::string_view id, Menu menu) override {
        return change_tray("set_tray_menu", id, [&](NotifyIcon& icon) { return icon.set_menu(std::move(menu)); });
    }
    std::expected<void, std::string> set_tray_tooltip(std::string_view id, std::string tooltip) override {
        return change_tray("set_tray_tooltip", id,
                           [&](NotifyIcon& icon) { return icon.set_tooltip(std::move(tooltip)); });
    }
    std::expected<void, std::string> set_tray_icon(std::string_view id, IconImage image) override {
        return change_tray("set_tray_icon", id, [&](NotifyIcon& icon) { return icon.set_image(std::move(image)); });
    }
    // The overlay goes through the taskbar's own interface (ITaskbarList3), made once on the main
    // thread; the taskbar keeps its own copy of the icon.
    std::expected<void, std::string> set_taskbar_overlay(std::string_view label,
                                                         std::optional<IconImage> image) override {
        const auto done = loop_->call<std::expected<void, std::string>>(
            "set_taskbar_overlay", [&]() -> std::expected<void, std::string> {
                HWND hwnd = nullptr;
                with_window(std::string(label), [&](WebWindow& w) { hwnd = w.hwnd; });
                if (!hwnd) return std::unexpected(fmt::format("no window \"{}\" has a taskbar button", label));
                if (!taskbar_) {
                    ITaskbarList3* list = nullptr;
                    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                                  reinterpret_cast<void**>(&list));
                    if (SUCCEEDED(hr) && FAILED(hr = list->HrInit())) {
                        list->Release();
                        list = nullptr;
                    }
                    if (!list) return std::unexpected("the taskbar's interface is not there: " + hresult_text(hr));
                    taskbar_ = list;
                }
                HICON icon = nullptr;
                if (image) {
                    auto made = icon_from_rgba(*image);
                    if (!made) return std::unexpected(made.error());
                    icon = *made;
                }
                const HRESULT hr = taskbar_->SetOverlayIcon(hwnd, icon, L"");
                if (icon) DestroyIcon(icon);
                if (FAILED(hr)) return std::unexpected("the taskbar refused the overlay: " + hresult_text(hr));
                return {};
            });
        if (!done) return std::unexpected(std::string("the shell did not answer"));
        return *done;
    }
    DeepLinks* deep_links() override { return deep_links_.get(); }

    // Web windows: a native window whose webview shows outside pages and asks the handlers.
    std::expected<void, std::string> create_web_window(const WebWindowSpec& described) override {
        const auto made = loop_->call<std::expected<void, std::string>>("create_web_window",
                                                                        [&] { return make_web_window(described); });
        if (!made) return std::unexpected(std::string("velto's window thread is gone"));
        return *made;
    }
    bool is_web_window(std::string_view label) const override {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w->label == label) return w->web != nullptr;
        return false;
    }
    std::expected<void, std::string> navigate(std::string_view label, std::string_view url) override {
        bool started = false;
        on_window("navigate", label, [&](WebWindow& w) { started = w.web && w.webview && w.webview->navigate(url); });
        if (!started) return std::unexpected(std::string("the web window could not navigate"));
        return {};
    }
    std::optional<std::string> current_url(std::string_view label) const override {
        auto* self = const_cast<WebviewShell*>(this);
        return self->loop_
            ->call<std::optional<std::string>>("current_url",
                                               [&]() -> std::optional<std::string> {
                                                   std::optional<std::string> url;
                                                   self->with_window(std::string(label), [&](WebWindow& w) {
                                                       if (w.web && w.webview) url = w.webview->address();
                                                   });
                                                   return url;
                                               })
            .value_or(std::nullopt);
    }
    std::expected<void, std::string> set_cookie(std::string_view label, const WebCookie& cookie) override {
        std::expected<void, std::string> set = std::unexpected(std::string("no such web window"));
        on_window("set_cookie", label, [&](WebWindow& w) {
            if (w.web && w.webview) set = w.webview->set_cookie(cookie);
        });
        return set;
    }
    // Through the profile of the webview with the label (all webviews share the one profile). A
    // webview that goes away before the report drops the request unanswered.
    bool clear_browsing_data(std::string_view label, BrowsingData what, ClearDone done) override {
        {
            std::lock_guard lk(mu_);
            const bool here = std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) {
                return (w->label == label && w->webview) ||
                       std::any_of(w->layers.begin(), w->layers.end(),
                                   [&](const auto& l) { return l->label == label && l->webview; });
            });
            if (!here) return false;
        }
        return loop_->post(
            [this, label = std::string(label), what, done = std::move(done)]() mutable {
                if (auto* webview = webview_of(label)) webview->clear_browsing_data(what, std::move(done));
            },
            "clear_browsing_data");
    }
    std::expected<void, std::string> add_layer(std::string_view window, const LayerSpec& layer) override {
        const auto made =
            loop_->call<std::expected<void, std::string>>("add_layer", [&] { return make_layer(window, layer); });
        if (!made) return std::unexpected(std::string("velto's window thread is gone"));
        return *made;
    }
    bool focus_layer(std::string_view label) override {
        return on_layer("focus_layer", label, [this](WebWindow& w, Layer& l) {
            make_given_up_again(w, l);
            show_layer(l, true);
            if (l.webview) l.webview->focus();
        });
    }
    bool raise(std::string_view label) override {
        return on_window("raise", label, [this](WebWindow& w) {
            if (!runtime_) {
                if (!w.floating) show_notice(asked_by_person());
                return;
            }
            make_given_up_again(w);
            ShowWindow(w.hwnd, IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
            SetWindowPos(w.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetForegroundWindow(w.hwnd);
            SetWindowPos(w.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            if (w.webview) w.webview->set_visible(true);
        });
    }
    // The webview fills the window: both surfaces are the webview's default background.
    std::expected<void, std::string> set_background(std::string_view label, Surface, Rgba colour) override {
        bool set = false;
        on_window("set_background", label, [&](WebWindow& w) { set = w.webview && w.webview->set_background(colour); });
        if (!set) return std::unexpected(std::string("the background was not set"));
        return {};
    }
    std::expected<WebTheme, std::string> theme(std::string_view label) const override {
        if (!is_web_window(label)) return std::unexpected(std::string("no such web window"));
        return system_theme();
    }

private:
    std::expected<void, std::string> make_window_classes() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW shell{};
        shell.cbSize = sizeof shell;
        shell.lpfnWndProc = shell_proc;
        shell.hInstance = instance;
        shell.lpszClassName = kShellWindowClass;
        WNDCLASSEXW web{};
        web.cbSize = sizeof web;
        web.style = CS_HREDRAW | CS_VREDRAW;
        web.lpfnWndProc = web_proc;
        web.hInstance = instance;
        web.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        web.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        web.hIcon = app_icon();
        web.lpszClassName = kWebWindowClass;
        // A floating window's ground is the see-through colour: its page's transparent parts show through.
        WNDCLASSEXW floating = web;
        floating.style = 0;
        floating.hbrBackground = see_through_brush();
        floating.lpszClassName = kFloatingWindowClass;
        for (const auto* cls : {&shell, &web, &floating})
            if (!RegisterClassExW(cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                return std::unexpected("The shell's window classes could not be registered: " +
                                       system_error_text(GetLastError()));
        return {};
    }

    // The WebView2 profile of every webview: the one the application names for this run (its data
    // folder's), else "EBWebView" in the application's local data folder.
    std::filesystem::path profile_folder() const {
        if (!config_.profile_folder.empty()) return config_.profile_folder;
        auto base = local_app_data();
        return (base ? *base : std::filesystem::temp_directory_path()) / config_.identifier / "EBWebView";
    }

    // One environment serves every webview, in one profile: a window that asks for another
    // browser data folder is refused, so that no server's cookies and storage land in another's.
    std::expected<void, std::string> takes_profile(const std::filesystem::path& asked) const {
        if (asked.empty()) return {};
        const auto same = [](std::filesystem::path a, std::filesystem::path b) {
            std::wstring x = a.lexically_normal().wstring(), y = b.lexically_normal().wstring();
            for (auto* t : {&x, &y}) {
                while (!t->empty() && (t->back() == L'\\' || t->back() == L'/')) t->pop_back();
                CharLowerBuffW(t->data(), static_cast<DWORD>(t->size()));
            }
            return x == y;
        };
        if (same(asked, profile_folder())) return {};
        return std::unexpected(fmt::format("the browser data folder {} is not this run's profile {}",
                                           to_utf8(asked.wstring()), to_utf8(profile_folder().wstring())));
    }

    bool make_window(const WindowSpec& wanted) {
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (w->label == wanted.label) return false;
        }
        auto window = std::make_unique<WebWindow>();
        window->label = wanted.label;
        window->url = wanted.url;
        window->floating = wanted.floating.has_value();
        HWND hwnd = nullptr;
        if (wanted.floating) {
            // Its inner size at the scale of the monitor under the cursor; the program places it.
            POINT at{};
            GetCursorPos(&at);
            const double scale = scale_at(at);
            hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kFloatingWindowClass,
                                   to_wide(wanted.title).c_str(), WS_POPUP, 0, 0,
                                   static_cast<int>(wanted.floating->width * scale + 0.5),
                                   static_cast<int>(wanted.floating->height * scale + 0.5), nullptr, nullptr,
                                   GetModuleHandleW(nullptr), this);
        } else {
            hwnd =
                CreateWindowExW(0, kWebWindowClass, to_wide(wanted.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 1296, 856, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        }
        if (!hwnd) return false;
        if (wanted.floating) {
            make_see_through(hwnd);
            make_window_non_activating(hwnd);
        }
        window->hwnd = hwnd;
        window->control = std::make_shared<NativeControl>(loop_, hwnd);
        {
            window->scripts = page_scripts();
            window->scripts.insert(window->scripts.end(), wanted.init_scripts.begin(), wanted.init_scripts.end());
            window->events = webview_events(wanted.label);
            // A window of velto's own pages stays on them: another address goes to the browser.
            window->events.on_navigation_starting = [this](std::string url) { return stays_on_own_pages(url); };
            // No new window is opened from them: a web address goes to the browser as above.
            window->events.on_new_window = [this](std::string url) { (void)stays_on_own_pages(url); };
            if (runtime_) window->webview = runtime_->attach(hwnd, wanted.url, window->scripts, window->events);
        }
        if (window->webview) {
            RECT client{};
            GetClientRect(hwnd, &client);
            window->webview->fit(client);
            window->webview->set_visible(wanted.visible);
            if (wanted.floating) window->webview->make_transparent();
        }
        {
            std::lock_guard lk(mu_);
            windows_.push_back(std::move(window));
        }
        if (wanted.visible && runtime_) ShowWindow(hwnd, wanted.floating ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
        // Without the runtime the window would stay empty: the notice says why, in its place.
        if (wanted.visible && !runtime_ && !wanted.floating) show_notice(asked_by_person());
        if (runtime_) made_anew(wanted.label);
        post_as("window_event", [this, label = wanted.label] { window_event(label, WindowEvent::Kind::Created); });
        return true;
    }

    std::expected<void, std::string> make_web_window(const WebWindowSpec& described) {
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_)
                if (w->label == described.label)
                    return std::unexpected("a window labelled " + described.label + " exists");
        }
        if (auto taken = takes_profile(described.data_folder); !taken) return taken;
        if (!runtime_) {
            show_notice(asked_by_person());
            return std::unexpected(pages_unavailable().value_or("velto's windows cannot show their pages"));
        }
        auto window = std::make_unique<WebWindow>();
        window->label = described.label;
        window->url = described.url;
        window->web = std::make_shared<const WebWindowHandlers>(described.handlers);
        RECT frame{0, 0, static_cast<LONG>(described.width), static_cast<LONG>(described.height)};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        HWND hwnd = CreateWindowExW(0, kWebWindowClass, to_wide(described.title).c_str(), WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (!hwnd) return std::unexpected("the window could not be made: " + system_error_text(GetLastError()));
        window->hwnd = hwnd;
        window->control = std::make_shared<NativeControl>(loop_, hwnd);
        (void)window->control->set_min_size(described.min_width, described.min_height);
        auto scripts = page_scripts();
        scripts.insert(scripts.end(), described.init_scripts.begin(), described.init_scripts.end());
        auto events = webview_events(described.label);
        const auto handlers = window->web;
        events.on_page_loaded = [this, label = described.label, handlers] {
            if (handlers->page_load)
                if (auto url = current_url(label)) handlers->page_load(*this, *url);
            if (parts_.page_load) parts_.page_load(*this, label);
        };
        events.on_navigation_starting = [this, handlers](std::string url) {
            return !handlers->navigation || handlers->navigation(*this, url);
        };
        events.on_new_window = [this, handlers](std::string url) {
            if (handlers->new_window) handlers->new_window(*this, url);
        };
        events.on_download_starting = [this, handlers](std::string url, std::filesystem::path& path) {
            return !handlers->download_requested || handlers->download_requested(*this, url, path);
        };
        events.on_download_finished = [this, handlers](std::string url, std::filesystem::path path, bool ok) {
            if (handlers->download_finished) handlers->download_finished(*this, url, path, ok);
        };
        events.on_title_changed = [this, handlers, hwnd](std::string title) {
            const std::string shown = handlers->title_changed ? handlers->title_changed(*this, title) : title;
            SetWindowTextW(hwnd, to_wide(shown).c_str());
        };
        window->scripts = scripts;
        window->events = events;
        window->webview = runtime_->attach(hwnd, described.url, std::move(scripts), std::move(events));
        RECT client{};
        GetClientRect(hwnd, &client);
        window->webview->fit(client);
        window->webview->set_visible(described.visible);
        {
            std::lock_guard lk(mu_);
            windows_.push_back(std::move(window));
        }
        if (described.visible) ShowWindow(hwnd, SW_SHOWNORMAL);
        made_anew(described.label);
        post_as("window_event", [this, label = described.label] { window_event(label, WindowEvent::Kind::Created); });
        return {};
    }

    // The runtime's reports, heard on the main thread (the runtime calls from there).
    RuntimeEvents runtime_events() {
        RuntimeEvents events;
        events.on_trouble = [this](std::string line) { trouble(line); };
        events.on_lost = [this](std::string what) { post_as("lose_pages", [this, what] { lose_pages(what); }); };
        events.on_browser_exited = [this](std::string what) {
            post_as("browser_exited", [this, what] { browser_exited(what); });
        };
        events.on_started = [this](std::string line) {
            runtime_ran_ = true;
            note(line);
        };
        events.on_note = [this](std::string line) { note(line); };
        return events;
    }

    void trouble(const std::string& line) {
        if (parts_.pages_trouble) parts_.pages_trouble(*this, line);
    }
    // A line for the log that tells of no trouble (the runtime that runs the windows).
    void note(const std::string& line) {
        if (parts_.pages_note)
            parts_.pages_note(*this, line);
        else
            trouble(line);
    }

    // The person clicked the tray icon, chose from its menu or started velto again: a window asked
    // for in the next moments is theirs.
    void person_asked() { person_asked_at_ = std::chrono::steady_clock::now(); }
    bool asked_by_person() const {
        return person_asked_at_ && std::chrono::steady_clock::now() - *person_asked_at_ < std::chrono::seconds(10);
    }

    // Activated when the person asked for a window; otherwise (the start's own windows, a failure
    // later) it stays behind the window in front: the person may be typing, or dictating, into it.
    void show_notice(bool activate) {
        const auto words =
            notice_words_or_english(parts_.pages_notice_words ? parts_.pages_notice_words(*this) : PagesNoticeWords{});
        // One window's give-up is no trouble of the runtime's: that notice carries no download link.
        const bool runtime_s = runtime_trouble_.kind != RuntimeTrouble::Kind::WindowGivenUp;
        if (!notice_.show(webview_runtime_notice(runtime_trouble_, words), runtime_s ? kRuntimePage : "", activate,
                          {words.copy_address, words.close}))
            trouble("the notice window could not be made");
    }

    // A new environment and every webview made again in it, each at the page it showed; a web
    // window's handler brings its page back itself (signed in again) once the new webview is there.
    // A second end of the browser process within the hour, or a new environment that does not
    // start, leaves the windows to the notice.
    void browser_exited(const std::string& what) {
        if (!runtime_) return;
        if (!browser_ends_.start_again(std::chrono::steady_clock::now())) {
            trouble(what + " again within the hour; velto's windows give up their pages");
            return lose_pages(what + " twice within the hour");
        }
        trouble(what + "; the environment and every webview are made again");
        std::vector<std::pair<void*, std::string>> shown;  // each webview's page, by its window or layer
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_) {
                shown.emplace_back(w.get(), w->webview ? w->webview->address() : w->url);
                for (auto& l : w->layers) shown.emplace_back(l.get(), l->webview ? l->webview->address() : l->url);
            }
        }
        const auto page_of = [&](void* key, const std::string& fallback) {
            for (const auto& [k, url] : shown)
                if (k == key && !url.empty()) return url;
            return fallback;
        };
        drop_webviews();
        runtime_.reset();
        auto runtime = WebviewRuntime::load(profile_folder(), runtime_events());
        if (!runtime) {
            trouble("the new environment did not start: " + runtime.error());
            return lose_pages(what + ", and it did not start again");
        }
        runtime_ = std::move(*runtime);
        // Windows and layers are made and dropped only on this thread: the list holds while the
        // webviews are made, outside the lock (a runtime may call back into the window at once).
        std::vector<WebWindow*> windows;
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_) windows.push_back(w.get());
        }
        given_up_closed_.clear();
        for (auto* w : windows) {
            w->given_up.reset();
            attach_again(*w, page_of(w, w->url));
            for (auto& l : w->layers) {
                l->given_up.reset();
                attach_again(*w, *l, page_of(l.get(), l->url));
            }
        }
        close_given_up_notice();  // a window given up before is made again with the others
    }

    // A new webview for the window at `url`, made as the window's first was; a web window's handler
    // brings its page back itself (signed in again) once the new webview is there. Outside the lock.
    void attach_again(WebWindow& w, std::string url) {
        auto events = w.events;
        if (w.web && w.web->made_again) {
            // The new webview starts empty; once it is there the handler takes it to the page.
            auto pending = std::make_shared<std::optional<std::string>>(std::move(url));
            url = "about:blank";
            events.on_page_loaded = [this, handlers = w.web, pending, loaded = w.events.on_page_loaded] {
                if (!*pending) {
                    if (loaded) loaded();
                    return;
                }
                const std::string page = std::move(**pending);
                pending->reset();
                handlers->made_again(*this, page);
            };
        }
        if (w.holding_messages) {
            // What it was told meanwhile reaches the new page once that page is there.
            events.on_page_loaded = [this, label = w.label, loaded = events.on_page_loaded] {
                if (loaded) loaded();
                std::map<std::string, std::string> held;
                with_window(label, [&](WebWindow& window) {
                    held = std::move(window.held_messages);
                    window.held_messages.clear();
                    window.holding_messages = false;
                });
                if (auto* webview = webview_of(label))
                    for (const auto& [event, message] : held) webview->post_json(message);
            };
        }
        auto made = runtime_->attach(w.hwnd, url, w.scripts, std::move(events));
        RECT client{};
        GetClientRect(w.hwnd, &client);
        made->fit(client);
        made->set_visible(IsWindowVisible(w.hwnd) != 0);
        if (w.floating) made->make_transparent();
        std::lock_guard lk(mu_);
        w.webview = std::move(made);
    }
    void attach_again(WebWindow& w, Layer& l, const std::string& url) {
        RECT client{};
        GetClientRect(w.hwnd, &client);
        auto made = runtime_->attach(w.hwnd, url, l.scripts, l.events);
        made->fit(layer_bounds(l, client));
        made->set_visible(l.visible);
        std::lock_guard lk(mu_);
        l.webview = std::move(made);
    }

    // One window's (or layer's) webview could not be made, twice: that one gives up its page and
    // the others keep theirs. Its window hides (an empty window tells the person nothing) and the
    // notice says why; asked for again, it is made anew. When no webview is left at all, the
    // pages are lost.
    void webview_given_up(const std::string& label, const std::string& what) {
        if (!runtime_) return;
        std::unique_ptr<Webview> dropped;
        HWND hide = nullptr;
        bool floating = false;
        bool others = false;
        {
            std::lock_guard lk(mu_);
            const auto give_up = [&](std::unique_ptr<Webview>& webview, std::optional<std::string>& given_up) {
                given_up = webview->address();
                dropped = std::move(webview);
            };
            for (auto& w : windows_) {
                if (w->label == label && w->webview) {
                    give_up(w->webview, w->given_up);
                    w->holding_messages = w->floating;
                    floating = w->floating;
                    if (IsWindowVisible(w->hwnd)) hide = w->hwnd;
                }
                for (auto& l : w->layers)
                    if (l->label == label && l->webview) give_up(l->webview, l->given_up);
            }
            for (const auto& w : windows_) {
                others = others || w->webview;
                for (const auto& l : w->layers) others = others || l->webview;
            }
        }
        if (!dropped) return;
        if (!others) return lose_pages(what);
        trouble(
            fmt::format("the webview of \"{}\" is given up ({}); the other windows keep their pages, and it is "
                        "made again when it is asked for",
                        label, what));
        if (hide) ShowWindow(hide, SW_HIDE);
        if (floating) return;
        runtime_trouble_ = RuntimeTrouble{RuntimeTrouble::Kind::WindowGivenUp, {}, {}};
        show_notice(false);
    }

    // A window given up is made again: the notice that told of it goes once no window waits for that,
    // neither one given up that is still there nor one closed while given up that was not made anew.
    void close_given_up_notice() {
        if (runtime_trouble_.kind != RuntimeTrouble::Kind::WindowGivenUp) return;
        if (!given_up_closed_.empty()) return;
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_) {
                if (w->given_up && !w->floating) return;
                for (const auto& l : w->layers)
                    if (l->given_up) return;
            }
        }
        notice_.close();
    }

    // A window, or a layer, asked for again while its webview is given up: a new one, at its page.
    void make_given_up_again(WebWindow& w) {
        if (!runtime_ || !w.given_up) return;
        const std::string page = std::move(*w.given_up);
        w.given_up.reset();
        trouble("the webview of \"" + w.label + "\" is made again, as its window is asked for");
        attach_again(w, page);
        close_given_up_notice();
    }
    void make_given_up_again(WebWindow& w, Layer& l) {
        if (!runtime_ || !l.given_up) return;
        const std::string page = std::move(*l.given_up);
        l.given_up.reset();
        trouble("the webview of \"" + l.label + "\" is made again, as it is asked for");
        attach_again(w, l, page);
        close_given_up_notice();
    }
    // A window or layer made anew under the label of one closed while it was given up.
    void made_anew(const std::string& label) {
        if (given_up_closed_.erase(label) == 0) return;
        trouble("the webview of \"" + label + "\" is made anew, as its window is asked for again");
        close_given_up_notice();
    }

    // Every webview goes (their windows stay, native and empty).
    void drop_webviews() {
        std::vector<std::unique_ptr<Webview>> dropped;
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_) {
                if (w->webview) dropped.push_back(std::move(w->webview));
                for (auto& l : w->layers)
                    if (l->webview) dropped.push_back(std::move(l->webview));
            }
        }
    }

    // The pages cannot be shown any more: the application hears why (pages_unavailable), the
    // floating windows hide, and the person gets the notice, naming what failed.
    void lose_pages(const std::string& what) {
        if (pages_lost_) return;
        pages_lost_ = true;
        trouble("velto's windows cannot show their pages: " + what);
        drop_webviews();
        runtime_.reset();
        std::vector<HWND> shown;
        {
            std::lock_guard lk(mu_);
            runtime_error_ = fmt::format("{}; the WebView2 runtime is at {}", what, kRuntimePage);
            for (const auto& w : windows_)
                if (IsWindowVisible(w->hwnd)) shown.push_back(w->hwnd);
        }
        for (HWND hwnd : shown) ShowWindow(hwnd, SW_HIDE);
        // A runtime that never showed a page did not start; one that did stopped working.
        runtime_trouble_ =
            runtime_ran_ ? RuntimeTrouble{RuntimeTrouble::Kind::Stopped, {}, {}} : runtime_trouble_at_start();
        // Behind the window in front: the person may be typing, or dictating, into it.
        show_notice(false);
    }

    // Velto's own pages, and the empty pages (about:) a webview starts on, stay in the window; a web address
    // opens in the browser (as the link rules hand it on), anything else goes nowhere.
    bool stays_on_own_pages(const std::string& url) {
        const std::string origin = address_origin(url);
        if (origin == "velto://localhost" || url.starts_with("about:")) return true;
        if (origin.starts_with("https://") || origin.starts_with("http://") || url.starts_with("mailto:"))
            post_as("open_url", [this, url] {
                if (auto opened = open_url(url); !opened)
                    trouble("the browser did not open " + url + ": " + opened.error());
            });
        return false;
    }

    std::vector<std::string> page_scripts() const {
        std::vector<std::string> scripts{kBridgeScript};
        scripts.insert(scripts.end(), parts_.page_scripts.begin(), parts_.page_scripts.end());
        return scripts;
    }

    // A layer's events name its window as well as itself.
    WebviewEvents webview_events(const std::string& label, const std::string& window = {}) {
        WebviewEvents events;
        events.on_message = [this, label, window](std::string json, std::string source) {
            on_page_message(window.empty() ? label : window, label, std::move(json), std::move(source));
        };
        events.on_page_loaded = [this, label] {
            if (parts_.page_load) parts_.page_load(*this, label);
        };
        events.on_own_request = [this, label](SchemeRequest request, SchemeResponder respond) {
            serve(label, std::move(request), std::move(respond));
        };
        events.on_close_requested = [this, label] { person_closes(label); };
        events.on_given_up = [this, label](std::string what) {
            post_as("webview_given_up", [this, label, what = std::move(what)] { webview_given_up(label, what); });
        };
        return events;
    }

    // A command call of a page, from the webview `label` in the window `window`.
    void on_page_message(const std::string& window, const std::string& label, std::string json, std::string source) {
        // The one limit of page messages comes before any parse or copy; the reader is linear.
        if (!page_message_within_limits(json)) return;
        const auto message = parse_json(json);
        // An event of a page of the own origin, heard with the shell's record of its window.
        if (message.is_object() && message.contains("emit") && message["emit"].is_string()) {
            if (!own_scheme_address(source)) return;
            const auto payload = message.contains("payload") ? message["payload"] : Json();
            page_events().deliver(*this, label, message["emit"].get<std::string>(), payload.dump());
            return;
        }
        if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
            !message.contains("cmd") || !message["cmd"].is_string())
            return;
        const auto id = message["id"].get<std::int64_t>();
        InvokeRequest call;
        call.window = window;
        call.webview = label;
        call.webview_window = window == label;
        call.command = message["cmd"].get<std::string>();
        if (message.contains("args")) call.args = message["args"];
        if (message.contains("raw")) {
            auto raw = platform::raw_body_of(message);
            if (!raw) return;
            call.raw = std::move(*raw);
        }
        // The shell's record of the page: the document that sent the message, as the runtime tells it.
        const auto own = own_scheme_address(source);
        call.page = own ? PageKind::Local : PageKind::Remote;
        call.url = own ? *own : source;
        // The frame's origin: the runtime delivers messages of the top document only.
        if (auto origin = address_origin(source); !origin.empty()) call.origin = std::move(origin);
        Responder reply = [this, label, id](InvokeResult result) {
            Json answer{{"id", id}};
            if (result && result->is_binary()) {
                // Raw bytes go back as byte values; the page gets them as an array buffer.
                Json bytes = Json::array();
                for (const auto b : result->get_binary()) bytes.push_back(b);
                answer["bytes"] = std::move(bytes);
            } else if (result) {
                answer["ok"] = std::move(*result);
            } else {
                answer["error"] = result.error();
            }
            post_as("an invoke's answer", [this, label, text = answer.dump()] {
                if (auto* webview = webview_of(label)) webview->post_json(text);
            });
        };
        const std::string name = call.command;
        if (parts_.opener)
            if (auto opened = opener_command(*this, call, parts_.may_open)) return reply(std::move(*opened));
        if (!parts_.access || !parts_.access(call)) return reply(std::unexpected(not_allowed_text(name)));
        if (!parts_.invoke || !parts_.invoke(*this, std::move(call), reply))
            reply(std::unexpected(not_found_text(name)));
    }

    // A request of a page for the application's own origin: the built-in pages when the window shows
    // one of them, else the application's scheme handler. The answer goes back on the main thread.
    void serve(const std::string& label, SchemeRequest request, SchemeResponder respond) {
        SchemeResponder on_main = [this, respond = std::move(respond)](SchemeResponse answer) {
            post_as("an own page's answer",
                    [respond, answer = std::move(answer)]() mutable { respond(std::move(answer)); });
        };
        std::string url;
        request.window = label;
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_) {
                if (w->label == label) url = w->url;
                for (const auto& l : w->layers)
                    if (l->label == label) {
                        url = l->url;
                        request.window = w->label;
                    }
            }
        }
        if (url.starts_with("velto://") && parts_.own_pages) return on_main(parts_.own_pages(request.path));
        if (auto it = parts_.schemes.find("velto"); it != parts_.schemes.end())
            return it->second(*this, std::move(request), std::move(on_main));
        on_main(SchemeResponse{});
    }

    template <class F>
    std::expected<void, std::string> change_tray(const char* name, std::string_view id, F&& change) {
        const auto done =
            loop_->call<std::expected<void, std::string>>(name, [&]() -> std::expected<void, std::string> {
                if (!tray_ || !tray_icon_ || tray_icon_->id != id)
                    return std::unexpected(fmt::format("no tray icon \"{}\"", id));
                return change(*tray_);
            });
        if (!done) return std::unexpected(std::string("the shell did not answer"));
        return *done;
    }

    void add_tray(TrayIcon icon) {
        tray_.reset();
        tray_icon_ = std::make_shared<TrayIcon>(std::move(icon));
        NotifyIcon::Handlers handlers;
        handlers.on_menu = [this, tray = tray_icon_](const std::string& item) {
            person_asked();
            if (tray->on_menu) tray->on_menu(*this, item);
        };
        handlers.on_click = [this, tray = tray_icon_](TrayClick click) {
            person_asked();
            if (tray->on_click) tray->on_click(*this, click);
        };
        auto added =
            NotifyIcon::add(window_, tray_icon_->tooltip, tray_icon_->icon, tray_icon_->menu, std::move(handlers));
        if (!added) {
            std::fprintf(stderr, "tray: %s\n", added.error().c_str());
            return;
        }
        tray_ = std::move(*added);
        // Once the tray is there the person hears it, in a window of its own: a balloon would give
        // way at once to the next one (a signed-out start's sign-in balloon comes right after).
        if (!runtime_ && !runtime_notice_given_) {
            runtime_notice_given_ = true;
            show_notice(false);
        }
    }

    // The person closes the window (its close button, or its page asked to).
    void person_closes(const std::string& label) {
        WindowEvent ev{WindowEvent::Kind::CloseRequested};
        if (parts_.window_event) parts_.window_event(*this, label, ev);
        if (!ev.prevent_close) destroy_window(label);
    }

    bool destroy_window(const std::string& label) {
        std::unique_ptr<WebWindow> window;
        bool last = false;
        {
            std::lock_guard lk(mu_);
            auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label == label; });
            if (it == windows_.end()) return false;
            window = std::move(*it);
            windows_.erase(it);
            last = windows_.empty();
        }
        // A window closed while its webview was given up (the application closes such a window, to
        // open it anew): the notice waits for the window of that label to be made again.
        if (window->given_up && !window->floating) given_up_closed_.insert(label);
        for (const auto& l : window->layers)
            if (l->given_up) given_up_closed_.insert(l->label);
        window->control->forget();
        drop_layers(*window);
        window->webview.reset();
        DestroyWindow(window->hwnd);
        window_event(label, WindowEvent::Kind::Destroyed);
        if (last) request_exit();
        return true;
    }

    template <class F>
    bool with_window(const std::string& label, F&& f) {
        WebWindow* found = nullptr;
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                if (w->label == label) found = w.get();
        }
        // Windows are made and dropped only on the main thread, where this runs.
        if (found) f(*found);
        return found != nullptr;
    }

    template <class F>
    bool on_window(const char* name, std::string_view label, F f) {
        return loop_->call<bool>(name, [&] { return with_window(std::string(label), f); }).value_or(false);
    }

    // The layer with the label and its window: f(window, layer). Main thread.
    template <class F>
    bool with_layer(const std::string& label, F&& f) {
        WebWindow* window = nullptr;
        Layer* layer = nullptr;
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                for (auto& l : w->layers)
                    if (l->label == label) {
                        window = w.get();
                        layer = l.get();
                    }
        }
        if (layer) f(*window, *layer);
        return layer != nullptr;
    }

    template <class F>
    bool on_layer(const char* name, std::string_view label, F f) {
        return loop_->call<bool>(name, [&] { return with_layer(std::string(label), f); }).value_or(false);
    }

    // The webview with the label: a window's own or a layer's; nullptr when there is none. Main thread.
    Webview* webview_of(const std::string& label) {
        Webview* found = nullptr;
        if (!with_window(label, [&](WebWindow& w) { found = w.webview.get(); }))
            with_layer(label, [&](WebWindow&, Layer& l) { found = l.webview.get(); });
        return found;
    }

    static void show_layer(Layer& layer, bool visible) {
        layer.visible = visible;
        if (layer.webview) layer.webview->set_visible(visible);
    }

    // Lays a new webview over the window: the page's scripts and the layer's, its own navigation
    // rule (none goes without one), at its place with its size.
    std::expected<void, std::string> make_layer(std::string_view window, const LayerSpec& asked) {
        if (auto taken = takes_profile(asked.data_folder); !taken) return taken;
        if (!runtime_) return std::unexpected(pages_unavailable().value_or("velto's windows cannot show their pages"));
        HWND hwnd = nullptr;
        {
            std::lock_guard lk(mu_);
            for (const auto& w : windows_) {
                if (w->label == asked.label) return std::unexpected("a window labelled " + asked.label + " exists");
                for (const auto& l : w->layers)
                    if (l->label == asked.label)
                        return std::unexpected("a webview labelled " + asked.label + " exists");
                if (w->label == window) hwnd = w->hwnd;
            }
        }
        if (!hwnd) return std::unexpected("no window labelled " + std::string(window));
        auto layer = std::make_unique<Layer>();
        layer->label = asked.label;
        layer->url = asked.url;
        layer->position = asked.position;
        auto scripts = page_scripts();
        scripts.insert(scripts.end(), asked.init_scripts.begin(), asked.init_scripts.end());
        auto events = webview_events(asked.label, std::string(window));
        events.on_navigation_starting = [rule = asked.navigation](std::string url) { return rule && rule(url); };
        // window.close() in the layer's page: the layer goes, after its own event has returned.
        events.on_close_requested = [this, label = asked.label] {
            post_as("drop_layer", [this, label] { drop_layer(label); });
        };
        layer->scripts = scripts;
        layer->events = events;
        layer->webview = runtime_->attach(hwnd, asked.url, std::move(scripts), std::move(events));
        layer->webview->fit(RECT{asked.position.x, asked.position.y,
                                 asked.position.x + static_cast<LONG>(asked.size.width),
                                 asked.position.y + static_cast<LONG>(asked.size.height)});
        layer->webview->set_visible(true);
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                if (w->hwnd == hwnd) w->layers.push_back(std::move(layer));
        }
        made_anew(asked.label);
        return {};
    }

    bool drop_layer(const std::string& label) {
        std::unique_ptr<Layer> dropped;
        {
            std::lock_guard lk(mu_);
            for (auto& w : windows_)
                for (auto it = w->layers.begin(); it != w->layers.end(); ++it)
                    if ((*it)->label == label) {
                        dropped = std::move(*it);
                        w->layers.erase(it);
                        break;
                    }
        }
        return dropped != nullptr;  // its webview closes as it goes
    }

    void drop_layers(WebWindow& window) {
        std::vector<std::unique_ptr<Layer>> dropped;
        std::lock_guard lk(mu_);
        dropped.swap(window.layers);
    }

    std::optional<std::string> label_of(HWND hwnd) const {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w->hwnd == hwnd) return w->label;
        return std::nullopt;
    }

    void window_event(const std::string& label, WindowEvent::Kind kind) {
        WindowEvent ev{kind};
        if (parts_.window_event) parts_.window_event(*this, label, ev);
    }

    // Whether the exit goes ahead.
    bool exit_requested(std::optional<int> code) {
        if (!running_) return true;
        RunEvent ev{RunEvent::Kind::ExitRequested, code};
        if (callback_) callback_(*this, ev);
        if (ev.prevent_exit) return false;
        exit_code_ = code.value_or(0);
        running_ = false;
        PostMessageW(window_, WM_NULL, 0, 0);  // wakes the loop so that it sees the end
        return true;
    }

    // The run's last event, once. The loop runs no more work from here on: a task that asks the
    // shell something while the quit runs (saving, sending what is left) gets no answer at once
    // instead of waiting the whole answer time for a loop that never turns again.
    void finish() {
        loop_->close();
        if (finished_ || !callback_) return;
        finished_ = true;
        RunEvent exit_event{RunEvent::Kind::Exit, exit_code_};
        callback_(*this, exit_event);
    }

    void tear_down() {
        loop_->close();
        loop_->on_stall(nullptr);
        tray_.reset();
        if (taskbar_) taskbar_->Release();
        taskbar_ = nullptr;
        std::vector<std::unique_ptr<WebWindow>> windows;
        {
            std::lock_guard lk(mu_);
            windows.swap(windows_);
        }
        for (auto& w : windows) {
            w->control->forget();
            drop_layers(*w);
            w->webview.reset();
            DestroyWindow(w->hwnd);
        }
        notice_.close();
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        runtime_.reset();
        instance_.reset();
        if (com_ready_) CoUninitialize();
        com_ready_ = false;
    }

    LRESULT on_shell_message(UINT message, WPARAM w, LPARAM l) {
        if (message == kRunMessage) {
            loop_->drain();
            return 0;
        }
        if (tray_ && tray_->handle(message, w, l)) return 0;
        if (message == WM_QUERYENDSESSION) return TRUE;
        if (message == WM_ENDSESSION && w) {
            // Windows ends the session and this process with it once this returns: the quit runs now.
            note_session_ending();
            exit_requested(0);
            finish();
            return 0;
        }
        return DefWindowProcW(window_, message, w, l);
    }

    LRESULT on_web_message(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        const auto label = label_of(hwnd);
        if (!label) return DefWindowProcW(hwnd, message, w, l);
        switch (message) {
            case WM_CLOSE: person_closes(*label); return 0;
            case WM_SIZE: {
                RECT client{};
                GetClientRect(hwnd, &client);
                with_window(*label, [&](WebWindow& win) {
                    if (win.webview) win.webview->fit(client);
                    for (const auto& layer : win.layers)
                        if (layer->webview) layer->webview->fit(layer_bounds(*layer, client));
                });
                window_event(*label, WindowEvent::Kind::Resized);
                return 0;
            }
            case WM_MOVE: window_event(*label, WindowEvent::Kind::Moved); return 0;
            // On a monitor of other dots per inch: the size the system suggests (the pill and the idle
            // bar keep their look); WM_SIZE then fits the webviews.
            case WM_DPICHANGED: take_suggested_rect(hwnd, l); return 0;
            case WM_ACTIVATE:
                window_event(*label,
                             LOWORD(w) == WA_INACTIVE ? WindowEvent::Kind::Blurred : WindowEvent::Kind::Focused);
                break;
            case WM_GETMINMAXINFO: {
                SIZE min{};
                with_window(*label, [&](WebWindow& win) { min = win.control->min_track_size(); });
                auto* info = reinterpret_cast<MINMAXINFO*>(l);
                if (min.cx > 0) info->ptMinTrackSize.x = min.cx;
                if (min.cy > 0) info->ptMinTrackSize.y = min.cy;
                return 0;
            }
            default: break;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }

    static WebviewShell* shell_of(HWND hwnd, UINT message, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* shell = static_cast<WebviewShell*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
            return shell;
        }
        return reinterpret_cast<WebviewShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }

    static LRESULT CALLBACK shell_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        auto* shell = shell_of(hwnd, message, l);
        if (!shell || !shell->window_) return DefWindowProcW(hwnd, message, w, l);
        try {
            return shell->on_shell_message(message, w, l);
        } catch (...) {
            return 0;  // nothing may leave a window procedure
        }
    }

    static LRESULT CALLBACK web_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        auto* shell = shell_of(hwnd, message, l);
        if (!shell) return DefWindowProcW(hwnd, message, w, l);
        try {
            return shell->on_web_message(hwnd, message, w, l);
        } catch (...) {
            return 0;
        }
    }

    Builder::Parts parts_;
    ShellConfig config_;
    std::shared_ptr<Dispatcher> loop_;
    std::unique_ptr<DeepLinks> deep_links_;
    std::unique_ptr<SingleInstance> instance_;
    bool handed_over_ = false;
    bool com_ready_ = false;
    HWND window_ = nullptr;
    std::shared_ptr<WebviewRuntime> runtime_;
    std::string runtime_error_;          // under mu_ once the loop runs
    RuntimeTrouble runtime_trouble_;     // why there is no runtime, as the notice tells the person
    bool runtime_notice_given_ = false;  // main thread only
    bool pages_lost_ = false;            // main thread only: lose_pages ran
    BrowserEnds browser_ends_;           // main thread only
    bool runtime_ran_ = false;           // an environment started in this run; main thread only
    std::optional<std::chrono::steady_clock::time_point> person_asked_at_;  // main thread only
    // The labels of windows and layers closed while their webviews were given up, until a window or
    // layer of the label is made anew (the notice of the give-up waits for that). Main thread only.
    std::set<std::string> given_up_closed_;
    RuntimeNoticeWindow notice_;  // main thread only

    std::function<void(App&, RunEvent&)> callback_;
    bool running_ = true;
    bool finished_ = false;
    int exit_code_ = 0;

    mutable std::mutex mu_;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::shared_ptr<TrayIcon> tray_icon_;
    std::optional<std::string> tray_id_;  // under mu_: the id of the icon asked for
    std::unique_ptr<NotifyIcon> tray_;
    ITaskbarList3* taskbar_ = nullptr;  // main thread only
};

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> start(Builder::Parts parts, const ShellConfig& config) {
    auto shell = std::make_unique<WebviewShell>(std::move(parts), config);
    if (auto ok = shell->start(); !ok) return std::unexpected(ok.error());
    return shell;
}

}  // namespace velto::platform::webview_shell
