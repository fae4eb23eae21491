#include "dev_service/web_app.h"

#include <fmt/format.h>

#include "platform/dev_shell/index_page.h"

namespace velto::dev_service {
namespace {

constexpr std::string_view kStyle = R"css(
body { font: 15px system-ui, sans-serif; margin: 0; color: #1d1d1f; background: #fafafa; }
header { display: flex; gap: 1.5em; align-items: baseline; padding: .8em 2em; background: #fff;
  border-bottom: 1px solid #e3e3e3; }
header strong { font-size: 1.2em; }
header a { color: #444; text-decoration: none; }
header a.here { color: #0b57d0; font-weight: 600; }
header #who { margin-left: auto; color: #666; font-size: .9em; }
main { padding: 1.5em 2em; max-width: 48em; }
ul.notes { list-style: none; padding: 0; margin: 0; }
ul.notes li { display: flex; gap: 1em; align-items: baseline; padding: .7em .9em; margin: 0 0 .5em;
  background: #fff; border: 1px solid #e3e3e3; border-radius: 8px; }
ul.notes li a { flex: 1; color: #1d1d1f; font-weight: 600; text-decoration: none; }
time, .muted { color: #666; font-size: .9em; }
.status { font-size: .8em; padding: .15em .6em; border-radius: 1em; background: #eef3fd; color: #0b57d0; }
.status.ready { background: #e6f4ea; color: #137333; }
.card { background: #fff; border: 1px solid #e3e3e3; border-radius: 8px; padding: 1em 1.2em; margin: 0 0 1em; }
.card h2 { font-size: 1em; margin: 0 0 .4em; }
button, select { font: inherit; padding: .35em 1em; }
#transcript { white-space: pre-wrap; }
audio { width: 100%; margin: .5em 0; }
)css";

constexpr std::string_view kScript = R"js(
"use strict";
(function () {
  var main = document.querySelector("main");
  var desktop = window.__VELTO__ && typeof window.__VELTO__.invoke === "function" ? window.__VELTO__ : null;

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function when(text) {
    if (!text) return "";
    var d = new Date(text);
    return isNaN(d.getTime()) ? text : d.toLocaleString();
  }
  function api(method, path, body) {
    var init = { method: method, credentials: "same-origin", headers: {} };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (r) {
      if (r.status === 401) { location.assign("/sign-in"); throw new Error("signed out"); }
      if (!r.ok) throw new Error(method + " " + path + ": " + r.status);
      return r.status === 204 ? null : r.json();
    });
  }
  function failed(where, e) {
    where.textContent = "";
    where.appendChild(el("p", { id: "failed", "class": "muted" }, "The service did not answer: " + e.message));
  }

  // ---- The notes list ----
  function notesPage() {
    var list = el("ul", { "class": "notes", id: "notes" });
    main.appendChild(el("h1", {}, "Notes"));
    main.appendChild(list);
    var timer = null;
    function draw() {
      api("GET", "/v1/recordings?limit=100").then(function (answer) {
        list.textContent = "";
        var waiting = false;
        (answer.items || []).forEach(function (n) {
          var li = el("li", { "class": "note", "data-id": n.id });
          li.appendChild(el("a", { href: "/recordings/" + encodeURIComponent(n.id) }, n.title || "Untitled note"));
          if (n.createdAt) li.appendChild(el("time", { datetime: n.createdAt }, when(n.recordedAt || n.createdAt)));
          var status = n.status || "ready";
          li.appendChild(el("span", { "class": "status " + status }, status));
          waiting = waiting || status === "processing" || status === "uploaded";
          list.appendChild(li);
        });
        if (!list.children.length) list.appendChild(el("li", { id: "empty" }, "No notes yet."));
        clearTimeout(timer);
        if (waiting) timer = setTimeout(draw, 1000);
      }, function (e) { failed(list, e); });
    }
    window.addEventListener("mirt:recordings-changed", draw);
    draw();
  }

  // ---- One note ----
  function notePage(id) {
    var title = el("h1", { id: "title" }, "");
    var status = el("p", {}, "");
    var body = el("div", { id: "body" });
    main.appendChild(el("p", {}, "")).appendChild(el("a", { href: "/notes" }, "All notes"));
    main.appendChild(title);
    main.appendChild(status);
    main.appendChild(body);
    var audioShown = false;
    function draw() {
      api("GET", "/v1/recordings/" + encodeURIComponent(id)).then(function (n) {
        title.textContent = n.title || "Untitled note";
        status.textContent = "";
        if (n.recordedAt || n.createdAt) status.appendChild(el("time", {}, when(n.recordedAt || n.createdAt)));
        status.appendChild(document.createTextNode(" "));
        status.appendChild(el("span", { id: "status", "class": "status " + n.status }, n.status));
        if (n.audio && !audioShown) {
          audioShown = true;
          var card = el("div", { "class": "card" });
          card.appendChild(el("h2", {}, "Audio"));
          card.appendChild(el("audio", { id: "audio", controls: "", preload: "metadata", src: n.audio.url }));
          var link = el("a", { id: "download", href: n.audio.url, download: id + ".wav" }, "Download the audio");
          card.appendChild(link);
          card.appendChild(el("span", { "class": "muted" }, " (" + n.audio.byteSize + " bytes)"));
          main.insertBefore(card, body);
        }
        body.textContent = "";
        if (n.status === "ready") {
          var card2 = el("div", { "class": "card" });
          card2.appendChild(el("h2", {}, "Transcript"));
          if (n.transcript !== null && n.transcript !== undefined)
            card2.appendChild(el("p", { id: "transcript" }, n.transcript || "(no words were heard)"));
          else card2.appendChild(el("p", { id: "no-transcript", "class": "muted" }, n.noTranscript || "No transcript was made."));
          body.appendChild(card2);
        } else if (n.status === "created") {
          body.appendChild(el("p", { id: "waiting", "class": "muted" }, "The recording is on its way: its audio has not been uploaded yet."));
          setTimeout(draw, 2000);
        } else {
          body.appendChild(el("p", { id: "waiting", "class": "muted" }, "The note is being made. This takes a few seconds."));
          setTimeout(draw, 1000);
        }
      }, function (e) { failed(body, e); });
    }
    draw();
  }

  // ---- Settings ----
  var LANGUAGES = [["en", "English"], ["de", "Deutsch"], ["fr", "Français"], ["es", "Español"], ["it", "Italiano"],
    ["nl", "Nederlands"], ["pt", "Português"], ["ja", "日本語"]];

  function settingsPage() {
    main.appendChild(el("h1", {}, "Settings"));
    function card(id, heading, text) {
      var c = el("div", { "class": "card", id: id });
      c.appendChild(el("h2", {}, heading));
      if (text) c.appendChild(el("p", { "class": "muted" }, text));
      main.appendChild(c);
      return c;
    }
    function desktopEntry(id, heading, text, label, run) {
      var c = card(id, heading, text);
      var line = el("p", { "class": "muted answer" }, "");
      var b = el("button", { id: id + "-open" }, label);
      b.addEventListener("click", function () {
        line.textContent = "";
        if (!desktop) { line.textContent = "This opens in velto's own window: open this page from velto."; return; }
        Promise.resolve().then(run).catch(function (e) { line.textContent = "velto did not open it: " + (e && e.message ? e.message : e); });
      });
      c.appendChild(b);
      c.appendChild(line);
      return line;
    }
    desktopEntry("dictation", "Dictation", "Shortcut, microphone and how dictation types.", "Open dictation settings",
      function () { return desktop.invoke("open_dictation_from_settings"); });
    desktopEntry("meetings", "Meetings", "Record a meeting on this PC and see what waits to upload.", "Open meetings",
      function () { return window.__VELTO_OPEN_MEETINGS__ ? window.__VELTO_OPEN_MEETINGS__() : desktop.invoke("open_meetings_from_settings"); });
    var yours = desktopEntry("your-velto", "Your velto", "The velto recorder that goes with this account.", "Open Your velto",
      function () {
        var ask = window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__ ? window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__() : false;
        return Promise.resolve(ask).then(function (available) {
          if (!available) { yours.textContent = "Your velto is not available yet."; return; }
          return desktop.invoke("open_your_velto_from_settings");
        });
      });
    yours.id = "your-velto-answer";

    var lang = card("language", "Interface language", "The language of velto's windows and of this application.");
    var select = el("select", { id: "language-choice" });
    LANGUAGES.forEach(function (l) { select.appendChild(el("option", { value: l[0] }, l[1])); });
    var saved = el("span", { "class": "muted", id: "language-saved" }, "");
    lang.appendChild(select);
    lang.appendChild(document.createTextNode(" "));
    lang.appendChild(saved);
    api("GET", "/v1/me/preferences").then(function (p) { if (p && p.appLanguage) select.value = p.appLanguage; }, function () {});
    select.addEventListener("change", function () {
      saved.textContent = "";
      api("PATCH", "/v1/me/preferences", { appLanguage: select.value }).then(function () { saved.textContent = "Saved."; },
        function (e) { saved.textContent = "Not saved: " + e.message; });
    });

    var out = card("sign-out", "Sign out", "Signs this window out of the account. velto asks whether it signs out too.");
    var so = el("button", { id: "sign-out-button" }, "Sign out");
    so.addEventListener("click", function () {
      api("POST", "/v1/auth/web-session/sign-out").catch(function () {}).then(function () {
        location.assign("/sign-in?signed_out=" + Date.now());
      });
    });
    out.appendChild(so);
  }

  var path = location.pathname;
  if (path === "/settings") settingsPage();
  else if (path.indexOf("/recordings/") === 0) notePage(decodeURIComponent(path.slice("/recordings/".length)));
  else notesPage();
})();
)js";

}  // namespace

std::string web_app_shell(std::string_view path, std::string_view person_name) {
    const auto here = [&](std::string_view prefix) { return path.starts_with(prefix) ? " class=\"here\"" : ""; };
    const bool settings = path == "/settings";
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>velto notes</title>\n<link rel=\"stylesheet\" href=\"/app.css\">\n"
        "<script src=\"/app.js\" defer></script>\n</head><body>\n"
        "<header><strong>velto</strong><a href=\"/notes\"{}>Notes</a><a href=\"/settings\"{}>Settings</a>"
        "<span id=\"who\">Signed in as {}</span></header>\n<main></main>\n</body></html>\n",
        settings ? "" : here("/"), here("/settings"), platform::dev_shell::html_escape(person_name));
}

std::string_view web_app_script() { return kScript; }
std::string_view web_app_style() { return kStyle; }

std::string_view web_app_policy() {
    return "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self' blob:; media-src 'self'; "
           "img-src 'self' data:; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace velto::dev_service
