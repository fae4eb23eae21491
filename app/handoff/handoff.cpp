/*
 * Remembers when a web window sent the person to the browser and decides, when that window gets
 * the focus again, whether it reloads. note_browser_handoff writes the instant into the window's
 * marks; on_web_window_event passes focus changes to reload_after_handoff, which uses the instant
 * up or keeps it while the page has unsaved input. That flag comes from the page script built by
 * init_script and is stored by set_unsaved_input, which checks the window's address first.
 * run_in_web_window makes the same check before it runs a script.
 */
#include "app/handoff/handoff.h"

#include <fmt/format.h>

#include "app/handoff/page_scripts.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "platform/environment.h"

namespace velto::app::handoff {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::handoff";
// Stands without quotes in the script below, because js_quoted supplies them with the text.
// init_script searches for this exact spelling.
constexpr std::string_view kOriginPlaceholder = "__ORIGIN__";

// Runs before any script of the page. It listens only in a top page of the window's own origin, and
// lets only two flags cross: whether the page holds unsaved input, and whether the recording pill is
// covered (a toast of the page is open, or the notes list's selection bar is up).
constexpr std::string_view kPageScript = R"JS((function () {
  var origin = __ORIGIN__;
  if (location.origin !== origin || window.top !== window) return;
  function send(command, args) {
    try {
      var answer = window.__VELTO__.invoke(command, args);
      if (answer && typeof answer.catch === "function") answer.catch(function () {});
    } catch (e) {}
  }
  window.addEventListener("velto:unsaved-input", function (event) {
    var detail = event ? event.detail : null;
    var dirty = detail !== null && typeof detail === "object" && detail.dirty === true;
    send("set_unsaved_input", { dirty: dirty });
  });
  var covered = false;
  var pending = null;
  function tell(value) {
    if (value === covered) return;
    covered = value;
    send("pill_covered", { on: value });
  }
  function computed() {
    var root = document.documentElement;
    if (!root) return false;
    if (root.hasAttribute("data-toast-open")) return true;
    var bars = document.querySelectorAll('[role="toolbar"]');
    for (var i = 0; i < bars.length; i++)
      if (bars[i].querySelector('[data-testid$="-count"]')) return true;
    return false;
  }
  function look() {
    if (pending !== null) {
      clearTimeout(pending);
      pending = null;
    }
    tell(computed());
  }
  function changed() {
    if (pending === null) pending = setTimeout(look, 150);
  }
  function watch() {
    look();
    new MutationObserver(changed).observe(document.documentElement, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["data-toast-open"],
    });
  }
  if (document.documentElement) watch();
  else document.addEventListener("DOMContentLoaded", watch);
  window.addEventListener("pagehide", function () {
    tell(false);
  });
})();
)JS";

// Created on first use and never destroyed, so a pointer from marks_of stays valid even while the
// process shuts down.
WebWindowMarks& web_marks() {
    static auto* m = new WebWindowMarks();
    return *m;
}
WebWindowMarks& local_marks() {
    static auto* m = new WebWindowMarks();
    return *m;
}

bool has_host(boost::urls::url_view url) { return url.has_authority() && !url.host().empty(); }

}  // namespace

boost::urls::url web_app_origin(const state::AppState& state) {
    return core::service::web_url(state.environment, platform::system_environment());
}

WebWindowMarks* marks_of(std::string_view label) {
    if (label == kWebWindow) return &web_marks();
    if (label == kLocalWindow) return &local_marks();
    return nullptr;
}

bool is_handoff_url(boost::urls::url_view url) {
    if (url.scheme() != "https") return false;
    if (has_host(url)) {
        const std::string host = core::base::ascii_lower(url.encoded_host());
        // The dot before the domain lets sub-domains match and keeps out a longer name that merely
        // ends in the same letters.
        if (host == kPaymentDomain || host.ends_with(fmt::format(".{}", kPaymentDomain))) return true;
    }
    bool client_id = false;
    bool redirect_or_response = false;
    for (const auto& param : core::base::query_params(url)) {
        // An empty value counts as absent: client_id=a&response_type=code is a hand-off in either
        // order, client_id=&response_type=code is not.
        if (!param.has_value || param.value.empty()) continue;
        if (param.key == "client_id") client_id = true;
        if (param.key == "redirect_uri" || param.key == "response_type") redirect_or_response = true;
    }
    return client_id && redirect_or_response;
}

void note_browser_handoff(std::string_view label, boost::urls::url_view url, core::base::Clock& clock) {
    if (!is_handoff_url(url)) return;
    auto* marks = marks_of(label);
    if (!marks) return;
    core::base::log_info(kTarget, "hand-off to the browser from {}: the window reads again when it is back", label);
    std::lock_guard lk(marks->handoff_mu);
    // A second hand-off overwrites the first instant, so the 600 s start again.
    marks->handoff = clock.steady_now();
}

bool reload_after_handoff(std::string_view label, Focus focus, core::base::Clock& clock) {
    if (focus == Focus::Lost) return false;
    auto* marks = marks_of(label);
    if (!marks) return false;
    const bool unsaved = marks->unsaved.load();
    std::lock_guard lk(marks->handoff_mu);
    if (!marks->handoff) return false;
    const auto now = clock.steady_now();
    // A reading that is not later than the mark counts as zero elapsed time, not as a negative
    // one.
    const auto elapsed = now > *marks->handoff ? now - *marks->handoff : core::base::Clock::steady_time::duration{};
    const bool recent = elapsed <= kReloadWindow;
    // The mark stays, so a later focus gain can still reload after the input is saved, if the 600
    // s have not run out.
    if (recent && unsaved) return false;
    // A recent mark and an expired one are both used up here, so one hand-off gives at most one
    // reload. Marked at 100 s, a focus at 700 s reloads, since 600 is within the limit; one at 701
    // s only drops the mark.
    marks->handoff.reset();
    return recent;
}

void on_web_window_event(platform::App& app, std::string_view label, const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (event.kind == Kind::Destroyed) {
        // Otherwise a window opened later under the same label would start with the old flag,
        // which would hold back its reload.
        if (auto* marks = marks_of(label)) marks->unsaved.store(false);
    } else if (event.kind == Kind::Focused || event.kind == Kind::Blurred) {
        if (reload_after_handoff(label, event.kind == Kind::Focused ? Focus::Gained : Focus::Lost))
            app.eval_script(label, kReloadScript);
    }
}

bool shows_own_origin(std::string_view label, const std::optional<std::string>& address,
                      boost::urls::url_view web_app_origin) {
    if (!address) return false;
    auto parsed = core::base::parse_absolute_url(*address);
    if (!parsed) return false;
    if (label == kLocalWindow) return core::base::url_origin(*parsed) == kLocalOrigin;
    // Both sides are reduced to their origin, so the path the window is on does not matter.
    if (label == kWebWindow) return core::base::url_origin(*parsed) == core::base::url_origin(web_app_origin);
    return false;
}

void set_unsaved_input(const state::AppState& state, std::string_view label, const std::optional<std::string>& address,
                       bool dirty) {
    auto* marks = marks_of(label);
    if (!marks) return;
    // A report made while the window shows another origin leaves the flag as it was.
    if (shows_own_origin(label, address, web_app_origin(state))) marks->unsaved.exchange(dirty);
}

// In the finished script the covered state starts as false and is sent only when it changes. Page
// mutations are gathered for 150 ms before the page is looked at again, and leaving the page sends
// false if true was sent last.
std::string init_script(std::string_view origin) {
    std::string script(kPageScript);
    if (const auto at = script.find(kOriginPlaceholder); at != std::string::npos)
        script.replace(at, kOriginPlaceholder.size(), js_quoted(origin));
    return script;
}

std::optional<std::string> router_push_script(std::string_view path) {
    // A path starting with two slashes would be read as another host's address, so it is refused
    // along with relative ones.
    if (path.empty() || !path.starts_with('/') || path.starts_with("//")) return std::nullopt;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto u = static_cast<unsigned char>(path[i]);
        // Browsers read a backslash in a web address like a slash, so it could stand in for the
        // second slash refused above. The unsigned value matters: as signed chars, UTF-8 bytes
        // from 0x80 up would be negative and fall under 0x20.
        if (path[i] == '\\' || u < 0x20 || u == 0x7F) return std::nullopt;
        // U+0080 to U+009F are written in UTF-8 as C2 80 to C2 9F.
        if (u == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(path[i + 1]) >= 0x80)
            return std::nullopt;
        // With backslashes and control characters refused, the quote is the one character left
        // that could end the literal early.
        if (path[i] == '"') quoted += '\\';
        quoted += path[i];
    }
    quoted += '"';
    return fmt::format(
        "(function(){{try{{var r=window.next&&window.next.router;if(r&&typeof r.push==='function'){{r.push({});}}}}"
        "catch(e){{}}}})();",
        quoted);
}

void run_in_web_window(platform::App& app, const state::AppState& state, std::string_view script) {
    std::optional<std::string> address;
    bool found = false;
    for (const auto& w : app.windows())
        if (w.label == kWebWindow) {
            found = true;
            address = w.url;
        }
    if (!found) return;
    if (shows_own_origin(kWebWindow, address, web_app_origin(state))) app.eval_script(kWebWindow, script);
}

namespace detail {
void reset_marks() {
    for (auto* marks : {&web_marks(), &local_marks()}) {
        // The two locks are taken one after the other, never together.
        std::lock_guard lk(marks->handoff_mu);
        marks->handoff.reset();
        marks->unsaved.store(false);
        marks->page_changed.store(false);
    }
}
}  // namespace detail

}  // namespace velto::app::handoff
