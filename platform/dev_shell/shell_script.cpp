#include "platform/dev_shell/shell_script.h"

#include <cctype>
#include <string>

#include <fmt/format.h>

namespace velto::platform::dev_shell {
namespace {

constexpr std::string_view kShellScriptName = "__velto_shell.js";
constexpr std::string_view kInitScriptName = "__velto_init.js";

// The shell's global object in every page it serves, loaded as a script of the shell's own origin
// (a page's content-security policy allows no inline script). The page's address carries the token.
// `listen` hears the events emitted to the window after the page first listened: one poll of the
// window's event list every 200 ms for all listeners of the page.
constexpr std::string_view kShellPageScript = R"(
(function () {
  const token = new URLSearchParams(location.search).get("token") || "";
  const base = new URL(".", document.currentScript.src);
  const listeners = new Map();
  let after = null;
  let polling = false;
  function poll() {
    const query = after === null ? "" : "?after=" + after;
    fetch(new URL("events" + query, base), {headers: {"X-Velto-Token": token}})
      .then(r => r.json())
      .then(list => {
        const first = after === null;
        for (const e of list) {
          after = Math.max(after || 0, e.seq);
          if (first) continue;
          for (const h of (listeners.get(e.event) || []).slice()) {
            try { h({event: e.event, payload: e.payload}); } catch (err) { console.error(err); }
          }
        }
        if (after === null) after = 0;
      })
      .catch(() => {})
      .then(() => setTimeout(poll, 200));
  }
  // A framed window that velto hides while its page is open says so over the page, which it covers
  // whole (a hidden window's page is not kept up to date: after a sign-out it would still read as
  // signed in), with the windows velto shows instead, as the desktop would show those and not this one. The line follows
  // what velto does: the windows it shows now, and a window that is gone (closed, or made again
  // with a page of its own) says that velto closed it.
  let wasShown = false;
  let hiddenBar = null;
  let ownLabel = null;
  function showHidden(shown, gone) {
    if (!hiddenBar) {
      hiddenBar = document.createElement("velto-shell-hidden");
      const root = hiddenBar.attachShadow({mode: "open"});
      // Clicks pass through to the page below: only the links take them.
      root.innerHTML = '<style>.dim{position:fixed;inset:0;z-index:2147483647;pointer-events:none;' +
        'background:#4a4c52;display:flex;align-items:center;justify-content:center}' +
        'div.line{padding:1em 1.4em;border-radius:8px;font:15px system-ui,sans-serif;background:#2b2d31;color:#fff}' +
        'a{color:#9cc3ff;margin-left:.6em;pointer-events:auto}</style>' +
        '<div class="dim"><div class="line" role="status"><span id="what"></span><span id="to"></span>' +
        '</div></div>';
      document.documentElement.appendChild(hiddenBar);
    }
    // A window velto made again (a page of its own) is open at its new address: this tab says so.
    const again = gone && ownLabel !== null ? shown.filter(w => w.label === ownLabel) : [];
    hiddenBar.shadowRoot.getElementById("what").textContent =
      again.length ? "velto made this window again: it is open at its new address."
                   : gone ? "velto closed this window." : "velto hid this window.";
    const to = hiddenBar.shadowRoot.getElementById("to");
    to.replaceChildren();
    if (again.length) shown = again;
    if (shown.length) to.append(again.length ? " Open it:" : " It shows:");
    for (const w of shown) {
      const a = document.createElement("a");
      a.href = w.address;
      a.textContent = w.label;
      to.append(a);
    }
  }
  function watchShown() {
    fetch(new URL("shown", base), {headers: {"X-Velto-Token": token}})
      .then(r => (r.ok || r.status === 404 ? r.json().then(s => Object.assign(s, {gone: !r.ok})) : null))
      .then(s => {
        if (!s || s.floating) return;
        if (typeof s.label === "string") ownLabel = s.label;
        if (s.gone) {
          showHidden(Array.isArray(s.shown) ? s.shown : [], true);
        } else if (s.visible) {
          wasShown = true;
          if (hiddenBar) { hiddenBar.remove(); hiddenBar = null; }
        } else if (wasShown) {
          showHidden(s.shown);
        }
        setTimeout(watchShown, 500);
      })
      .catch(() => setTimeout(watchShown, 500));
  }
  if (window.top === window) watchShown();
  window.__VELTO__ = {
    invoke(command, args, options) {
      // Raw bytes cross as they are, with the call's own headers.
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const headers = {"X-Velto-Token": token, "Content-Type": raw ? "application/octet-stream" : "application/json"};
      if (raw && options && options.headers)
        for (const [k, v] of Object.entries(options.headers)) headers[k] = String(v);
      return fetch(new URL("invoke/" + encodeURIComponent(command), base), {
        method: "POST", headers, body: raw ? args : JSON.stringify(args || {})
      }).then(r => (r.headers.get("Content-Type") || "").startsWith("application/octet-stream")
        ? r.arrayBuffer() : r.json().then(a => { if ("error" in a) throw a.error; return a.ok; }));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      if (!polling) { polling = true; poll(); }
    },
    emit(event, payload) {
      return fetch(new URL("emit/" + encodeURIComponent(event), base), {
        method: "POST", headers: {"X-Velto-Token": token, "Content-Type": "application/json"},
        body: JSON.stringify(payload === undefined ? null : payload)
      }).then(r => { if (!r.ok) throw new Error("the event was not taken"); });
    }
  };
})();
)";

}  // namespace

std::string_view shell_page_script() { return kShellPageScript; }

std::string_view placeholder_page() {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>velto</title></head>
<body><p>velto: this window has no page yet.</p></body></html>
)";
}

// Puts the shell's script first in the page's head, so the global object is there before any
// script of the page runs.
// A layer's initialisation scripts follow it, from a script of the shell's origin too.
std::string with_shell_script(std::string html, std::string_view window_id, bool init_scripts) {
    std::string tag = fmt::format("<script src=\"/window/{}/{}\"></script>", window_id, kShellScriptName);
    if (init_scripts) tag += fmt::format("<script src=\"/window/{}/{}\"></script>", window_id, kInitScriptName);
    std::size_t at = 0;
    for (std::size_t from = 0; (from = html.find('<', from)) != std::string::npos; ++from) {
        auto name = html.substr(from + 1, 5);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "head>" || name == "head " || name == "head\n") {
            at = html.find('>', from) + 1;
            break;
        }
    }
    html.insert(at, tag);
    return html;
}

}  // namespace velto::platform::dev_shell
