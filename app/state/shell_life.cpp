/*
 * Gives out handles (LiveApp) that forward calls to the shell only while it lives, so that threads
 * outliving it get a fallback answer instead of touching a destroyed object. Two things end a
 * handle: the process-wide alive flag, cleared by end_shell_life, and a token in the shell's
 * registry, which expires with that shell. A forwarded call checks both and runs under a shared
 * lock; ending the life or destroying the shell's token takes the lock exclusively and so waits
 * for the calls under way. A forwarded call must therefore never do either on its own thread, or
 * it would wait for itself.
 */
#include "app/state/shell_life.h"

#include <mutex>
#include <shared_mutex>

#include "app/state/app_state.h"

namespace velto::app::state {
namespace {

// One for the process, whatever the number of shells: the flag stops the handles of them all,
// while the token tells one shell's end from another's.
struct ShellLife {
    std::shared_mutex mu;
    bool alive = true;
};

// Never destroyed: a handle on a late thread may still lock the mutex while static objects are
// being torn down.
ShellLife& shell_life() {
    static auto* life = new ShellLife();
    return *life;
}

// A record only the shell's own registry holds: it goes when that shell goes, so a handle made
// over one shell never reaches another made later (as tests make one after another). The shell's
// own token, once gone, waits for the calls under way that found it still there.
struct ShellToken {
    // True only for a token that a shell's registry accepted. A LiveApp's own token, or one that
    // was not accepted, has no calls to wait for and skips the lock.
    bool of_shell = false;
    ~ShellToken() {
        if (!of_shell) return;
        // Taken only to wait. The last owner is gone by the time this runs, so new calls already
        // see the token as expired, and calls that saw it alive still hold the shared lock.
        std::unique_lock lk(shell_life().mu);
    }
};

std::shared_ptr<ShellToken> token_of(platform::App& shell) {
    if (auto token = shell.state().try_get<ShellToken>()) return token;
    // A shell whose records went (it is going) takes none: the handle then reaches nothing.
    const auto made = std::make_shared<ShellToken>();
    // Registration fails when another thread registered a token first or when the registry takes
    // no more records; the token made here is then discarded.
    if (shell.state().manage(made)) made->of_shell = true;
    // Read back rather than returning the one just made, so that two threads racing here end up
    // with the same token. Null when the shell is going: a weak pointer made from it is expired
    // from the start.
    return shell.state().try_get<ShellToken>();
}

}  // namespace

// Runs the call while the shell lives; otherwise gives `gone`.
template <class F, class R>
R LiveApp::while_alive(F&& call, R gone) const {
    // The check and the call share one lock; released in between, it would let the shell go after
    // the check and before the call. The lock is shared, so calls from several threads do not hold
    // each other up.
    auto& life = shell_life();
    std::shared_lock lk(life.mu);
    if (!life.alive || shell_token_.expired()) return gone;
    return call();
}

// As above for calls without a result: once the shell is gone the call is skipped and the caller
// is not told.
template <class F>
void LiveApp::while_alive_void(F&& call) const {
    auto& life = shell_life();
    std::shared_lock lk(life.mu);
    if (life.alive && !shell_token_.expired()) call();
}

// Only a mark that a quit was asked for. It does not stop the handles; end_shell_life does that.
std::atomic<bool>& quitting() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Returns only after the forwarded calls under way have finished; later ones get their fallback.
// Must not be called from inside a forwarded call.
void end_shell_life() {
    auto& life = shell_life();
    std::unique_lock lk(life.mu);
    life.alive = false;
}

namespace detail {
// Lifts only the process-wide flag. A handle over shell A stays dead once A is gone, because its
// token has expired, while a handle made over a new shell B works.
void restart_shell_life() {
    auto& life = shell_life();
    std::unique_lock lk(life.mu);
    life.alive = true;
}
}  // namespace detail

// A LiveApp over another reaches the shell that one reaches, never the other (which may go first),
// and takes that one's token: the shell under both may be gone already, and only the token says so.
// A LiveApp's own shell is never a LiveApp, so the shell that went is never looked at.
LiveApp::LiveApp(platform::App& app)
    : app_([&]() -> platform::App& {
          // One step is enough: a first handle over shell S stores S, so a second handle made over
          // the first stores S too, and no chain can form.
          if (auto* live = dynamic_cast<LiveApp*>(&app)) return live->app_;
          return app;
      }()),
      shell_token_([&]() -> std::weak_ptr<const void> {
          if (const auto* live = dynamic_cast<const LiveApp*>(&app)) return live->shell_token_;
          // Reads app_, which must therefore be declared before shell_token_ in the class. The
          // token is kept weakly: a strong share here would keep it from ever expiring.
          return token_of(app_);
      }()) {
    // A record of our own first, so that adopting the shell's records never shares its token.
    state().manage(std::make_shared<ShellToken>());
    // Gives this handle the shell's records, so code holding only the handle finds the same shared
    // state. Were the shell's token among them, the handle itself would keep that token alive and
    // never notice the shell's end.
    state().adopt(app.state());
}

std::shared_ptr<LiveApp> LiveApp::of(platform::App& app) { return std::make_shared<LiveApp>(app); }

// The lambda runs before this returns, so capturing by reference is enough here and in the methods
// below. With the shell gone, fn is dropped without being run.
void LiveApp::post(std::function<void()> fn) {
    while_alive_void([&] { app_.post(std::move(fn)); });
}
void LiveApp::exit(int code) {
    while_alive_void([&] { app_.exit(code); });
}
void LiveApp::request_exit() {
    while_alive_void([&] { app_.request_exit(); });
}
bool LiveApp::create_window(const platform::WindowSpec& window) {
    return while_alive([&] { return app_.create_window(window); });
}
bool LiveApp::show_window(std::string_view label) {
    return while_alive([&] { return app_.show_window(label); });
}
bool LiveApp::hide_window(std::string_view label) {
    return while_alive([&] { return app_.hide_window(label); });
}
bool LiveApp::close_window(std::string_view label) {
    return while_alive([&] { return app_.close_window(label); });
}
// The list is returned by value and can be used after the lock is released, though windows may
// have changed by then.
std::vector<platform::WindowInfo> LiveApp::windows() const {
    return while_alive([&] { return app_.windows(); });
}
std::shared_ptr<platform::WindowControl> LiveApp::window_control(std::string_view label) {
    return while_alive([&] { return app_.window_control(label); });
}
void LiveApp::emit_to(std::string_view label, std::string_view event, platform::Json payload) {
    while_alive_void([&] { app_.emit_to(label, event, std::move(payload)); });
}
// The fallback error tells the caller that nothing was opened, so a click during the quit is not
// taken for a success.
std::expected<void, std::string> LiveApp::open_url(std::string_view url) {
    return while_alive([&] { return app_.open_url(url); },
                       std::expected<void, std::string>(std::unexpect, "velto is quitting; nothing was opened"));
}
std::expected<void, std::string> LiveApp::open_file(const std::filesystem::path& path) {
    return while_alive([&] { return app_.open_file(path); },
                       std::expected<void, std::string>(std::unexpect, "velto is quitting; nothing was opened"));
}
std::expected<void, std::string> LiveApp::reveal_file(const std::filesystem::path& path) {
    return while_alive([&] { return app_.reveal_file(path); },
                       std::expected<void, std::string>(std::unexpect, "velto is quitting; nothing was shown"));
}
void LiveApp::notify(std::string title, std::string body) {
    while_alive_void([&] { app_.notify(std::move(title), std::move(body)); });
}
std::optional<std::string> LiveApp::pages_unavailable() const {
    return while_alive([&] { return app_.pages_unavailable(); }, std::optional<std::string>());
}
bool LiveApp::eval_script(std::string_view label, std::string_view script) {
    return while_alive([&] { return app_.eval_script(label, script); });
}
namespace {
// Shared by the calls below that can report an error. Their fallback is an argument, so it is
// built with a copy of this text before the check, even when the shell lives and it goes unused.
const std::string kGone = "the application is quitting";
}  // namespace

void LiveApp::set_tray(platform::TrayIcon icon) {
    while_alive_void([&] { app_.set_tray(std::move(icon)); });
}
bool LiveApp::has_tray(std::string_view id) const {
    return while_alive([&] { return app_.has_tray(id); });
}
std::expected<void, std::string> LiveApp::set_tray_menu(std::string_view id, platform::Menu menu) {
    return while_alive([&] { return app_.set_tray_menu(id, std::move(menu)); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::expected<void, std::string> LiveApp::set_tray_tooltip(std::string_view id, std::string tooltip) {
    return while_alive([&] { return app_.set_tray_tooltip(id, std::move(tooltip)); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::expected<void, std::string> LiveApp::set_tray_icon(std::string_view id, platform::IconImage icon) {
    return while_alive([&] { return app_.set_tray_icon(id, std::move(icon)); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::expected<void, std::string> LiveApp::set_taskbar_overlay(std::string_view label,
                                                              std::optional<platform::IconImage> icon) {
    return while_alive([&] { return app_.set_taskbar_overlay(label, std::move(icon)); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
// The lock covers only fetching the pointer, not its later use: the caller must not keep it beyond
// the shell's life.
platform::DeepLinks* LiveApp::deep_links() {
    return while_alive([&] { return app_.deep_links(); });
}
std::expected<platform::WindowPoint, std::string> LiveApp::cursor_position() const {
    using Answer = std::expected<platform::WindowPoint, std::string>;
    return while_alive([&] { return app_.cursor_position(); }, Answer(std::unexpected(std::string("the shell ended"))));
}
std::expected<std::vector<platform::MonitorInfo>, std::string> LiveApp::monitors() const {
    using Answer = std::expected<std::vector<platform::MonitorInfo>, std::string>;
    return while_alive([&] { return app_.monitors(); }, Answer(std::unexpected(std::string("the shell ended"))));
}

// Web windows.
std::expected<void, std::string> LiveApp::create_web_window(const platform::WebWindowSpec& window) {
    return while_alive([&] { return app_.create_web_window(window); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
bool LiveApp::is_web_window(std::string_view label) const {
    return while_alive([&] { return app_.is_web_window(label); });
}
std::expected<void, std::string> LiveApp::navigate(std::string_view label, std::string_view url) {
    return while_alive([&] { return app_.navigate(label, url); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::optional<std::string> LiveApp::current_url(std::string_view label) const {
    return while_alive([&] { return app_.current_url(label); });
}
std::expected<void, std::string> LiveApp::set_cookie(std::string_view label, const platform::WebCookie& cookie) {
    return while_alive([&] { return app_.set_cookie(label, cookie); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::expected<std::vector<platform::WebCookie>, std::string> LiveApp::cookies_for(std::string_view label,
                                                                                  std::string_view url) {
    using R = std::expected<std::vector<platform::WebCookie>, std::string>;
    return while_alive([&] { return app_.cookies_for(label, url); }, R(std::unexpected(kGone)));
}
// With the shell gone, done is not handed on and so is never called; a caller must not wait for it
// without looking at the result.
bool LiveApp::clear_browsing_data(std::string_view label, platform::BrowsingData what, platform::ClearDone done) {
    return while_alive([&] { return app_.clear_browsing_data(label, what, std::move(done)); });
}
// Keeps a hidden window (false) apart from a shell that can no longer be asked (an error).
std::expected<bool, std::string> LiveApp::is_visible(std::string_view label) const {
    return while_alive([&] { return app_.is_visible(label); },
                       std::expected<bool, std::string>(std::unexpected(kGone)));
}
bool LiveApp::raise(std::string_view label) {
    return while_alive([&] { return app_.raise(label); });
}
std::expected<void, std::string> LiveApp::add_layer(std::string_view window, const platform::LayerSpec& layer) {
    return while_alive([&] { return app_.add_layer(window, layer); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
bool LiveApp::focus_layer(std::string_view label) {
    return while_alive([&] { return app_.focus_layer(label); });
}
std::expected<void, std::string> LiveApp::set_background(std::string_view label, Surface surface,
                                                         platform::Rgba colour) {
    return while_alive([&] { return app_.set_background(label, surface, colour); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}
std::expected<platform::WebTheme, std::string> LiveApp::theme(std::string_view label) const {
    return while_alive([&] { return app_.theme(label); },
                       std::expected<platform::WebTheme, std::string>(std::unexpected(kGone)));
}
std::expected<void, std::string> LiveApp::set_theme(std::string_view label, platform::WebTheme theme) {
    return while_alive([&] { return app_.set_theme(label, theme); },
                       std::expected<void, std::string>(std::unexpected(kGone)));
}

}  // namespace velto::app::state
