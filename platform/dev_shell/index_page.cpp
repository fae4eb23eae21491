/*
 * Renders the dev shell's state, handed in as one `IndexFacts`, into a single HTML page with its
 * style and script inline; nothing is kept between calls. `index_page` appends the sections to one
 * string from top to bottom, with small helpers for icons, menus and times. A button carries its
 * route and body in data attributes, and the script's one click listener turns them into a POST.
 * The script then fetches the page again and swaps in the `data-live` parts that changed, so such
 * a part must come out the same from the same facts. Text from the facts goes through
 * `html_escape`, and `index_page_policy` must be called with the same facts as the page.
 */
#include "platform/dev_shell/index_page.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "platform/dev_shell/file_time.h"
#include "platform/local_time.h"
#include "platform/toast.h"

namespace velto::platform::dev_shell {
namespace {

// An item id as one piece of the route's path: a coming-up meeting's id holds "?", "%" and spaces
// of its own, which the route reads back decoded.
std::string path_piece(std::string_view id) {
    // Escaping works byte by byte: "a b" becomes "a%20b", a "%" becomes "%25" and a two-byte UTF-8
    // letter becomes two escapes. The bytes are read as unsigned because a negative `char` would
    // be formatted with a minus sign. "/" stays as it is, so an id that holds one spans several
    // pieces of the route.
    std::string out;
    for (const char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == ':' || c == '/')
            out.push_back(ch);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// The buttons post to the control routes with the control token; the answer shows under the page's
// heading. The page follows the shell by itself: every second it reads itself again and puts in each
// live part that changed (data-live), at once after a button's answer; the fields a person types in
// are outside those parts and keep what they hold.
constexpr std::string_view kScript = R"(
function drawIcons(root) {
  root.querySelectorAll("canvas[data-rgba]").forEach(function (c) {
    const g = c.getContext("2d");
    const img = g.createImageData(c.width, c.height);
    img.data.set(JSON.parse(c.dataset.rgba));
    g.putImageData(img, 0, 0);
  });
}
let following = null;
let misses = 0;
// Once velto no longer answers (three looks in a row) (it quit, or this page outlived its run), the page says so and shows
// what velto last showed as what it was.
function gone(why) {
  if (document.body.classList.contains("gone")) return;
  document.body.classList.add("gone");
  document.getElementById("answer").textContent = why;
  document.querySelectorAll("button").forEach(b => (b.disabled = true));
}
function follow() {
  clearTimeout(following);
  fetch(location.href, {cache: "no-store"})
    .then(r => r.ok ? r.text() : null)
    .then(t => {
      misses = 0;
      if (!t) return;
      if (document.body.classList.contains("gone")) return;
      const fresh = new DOMParser().parseFromString(t, "text/html");
      document.querySelectorAll("[data-live]").forEach(function (part) {
        const next = fresh.querySelector('[data-live="' + part.dataset.live + '"]');
        if (!next || next.innerHTML === part.innerHTML) return;
        part.innerHTML = next.innerHTML;
        drawIcons(part);
      });
    })
    .catch(() => {
      if (++misses >= 3)
        gone("velto is not running any more: this page shows what it showed last. Start velto again and open "
             + "the address it prints.");
    })
    .finally(() => { if (!document.body.classList.contains("gone")) following = setTimeout(follow, 1000); });
}
// A button's answer as a person reads it: what was done, or why not; never velto's raw answer.
function answered(label, status, text) {
  let body = null;
  try { body = JSON.parse(text); } catch (e) {}
  if (status >= 200 && status < 300) return label + ": done";
  const why = body && typeof body.error === "string" ? body.error : text;
  return label + ": not done (" + why + ')';
}
document.addEventListener("click", function (e) {
  const b = e.target.closest && e.target.closest("button[data-post]");
  if (!b) return;
  const note = document.getElementById("answer");
  const input = b.dataset.input && document.getElementById(b.dataset.input);
  const words = input && Object.assign({text: input.value}, b.dataset.holding ? {holding: JSON.parse(b.dataset.holding)} : {});
  const body = input ? JSON.stringify(words) : (b.dataset.body || "");
  fetch(b.dataset.post, {method: "POST", headers: {"X-Velto-Token": document.body.dataset.token,
                                                   "Content-Type": "application/json"},
                         body: body})
    .then(r => r.text().then(t => {
      note.textContent = answered(b.textContent.trim(), r.status, t);
      following = setTimeout(follow, 300);
    }))
    .catch(err => { note.textContent = b.textContent.trim() + ": velto did not answer (" + err + ')'; });
});
drawIcons(document);
following = setTimeout(follow, 1000);
)";

// An image drawn from its pixels by the page's script, shown `shown` CSS pixels wide.
std::string icon_canvas(const IconImage& icon, int shown, std::string_view what) {
    // The pixels travel in the markup itself as a list such as "255,0,0,255", which the script
    // parses as a JSON array. A changed icon therefore changes the part's markup, which is how the
    // script notices it and draws the canvas anew.
    std::string bytes;
    for (auto b : icon.rgba) bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
    // The height follows the image's proportions: a 32 x 16 icon shown 64 wide is 64 * 16 / 32 =
    // 32 pixels high. A width of 0 counts as 1 here, so the division always has a divisor.
    return fmt::format(
        "<canvas class=\"icon\" width=\"{}\" height=\"{}\" style=\"width:{}px;height:{}px\" title=\"{}\" "
        "data-rgba=\"[{}]\"></canvas>",
        icon.width, icon.height, shown, shown * static_cast<double>(icon.height) / std::max(1U, icon.width),
        html_escape(what), bytes);
}

// Calls itself for each submenu, so the nested lists follow the menu to whatever depth it has. An
// empty menu gives an empty list.
std::string menu_html(const Menu& menu) {
    std::string out = "<ul class=\"menu\">\n";
    for (const auto& e : menu) {
        // The label is split before it is escaped. The other way round, the "&" of an "&amp;"
        // would be taken for a mnemonic mark and dropped, leaving "amp;" on the page.
        const auto [text, shortcut] = shown_label(e.label);
        const std::string keys = shortcut.empty() ? "" : fmt::format(" <kbd>{}</kbd>", html_escape(shortcut));
        switch (e.kind) {
            case MenuEntry::Kind::Separator: out += "<li class=\"separator\"><hr></li>\n"; break;
            case MenuEntry::Kind::Item:
                out +=
                    fmt::format("<li><button data-post=\"/shell/tray/menu/{}\"{}>{}{}</button></li>\n",
                                html_escape(path_piece(e.id)), e.enabled ? "" : " disabled", html_escape(text), keys);
                break;
            case MenuEntry::Kind::Submenu:
                // For a submenu "disabled" is a class, which the page's style greys; for an item
                // it is the button's attribute, and the browser then sends no click for the script
                // to post.
                out += fmt::format("<li class=\"submenu{}\"><span>{} &#9656;</span>\n{}</li>\n",
                                   e.enabled ? "" : " disabled", html_escape(text), menu_html(e.entries));
                break;
        }
    }
    return out + "</ul>\n";
}

std::string yes_no(bool v) { return v ? "yes" : "no"; }

// A Windows file time (100 ns steps since 1601) as this PC's local date and time.
std::string file_time_text(std::uint64_t since) {
    // The fraction of a second is dropped on the way. For example, 116444736000000000 steps are
    // 11644473600 seconds, which is 1970-01-01 00:00:00 UTC, then shown in local time.
    const auto local = local_civil_time(time_of_file_time(since));
    if (since == 0 || !local) return "an unknown time";
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute, local->second);
}

}  // namespace

// Splits a menu label into its text and its shortcut and takes out the mnemonic marks: "&Save &&
// quit\tCtrl+S" gives "Save & quit" and "Ctrl+S". A label without a tab has an empty shortcut.
std::pair<std::string, std::string> shown_label(std::string_view label) {
    std::string text, shortcut;
    // Points at the string that receives the next character; it moves from the text to the
    // shortcut once and never back.
    std::string* into = &text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        // Only the first tab divides the label; a later one is kept as a character of the
        // shortcut.
        if (c == '\t' && into == &text) {
            into = &shortcut;
        } else if (c == '&') {
            // A single "&" is dropped, also at the very end of the label, where the length check
            // keeps the look ahead inside it.
            if (i + 1 < label.size() && label[i + 1] == '&') {
                *into += '&';
                // Steps over the second "&" of a pair so that it does not start another one:
                // "&&&&" gives "&&", and "&&&" gives "&".
                ++i;
            }
        } else {
            *into += c;
        }
    }
    return {text, shortcut};
}

// HTML5 knows every XML entity, &apos; included, so the page escapes as a toast does.
std::string html_escape(std::string_view text) { return xml_escape(text); }

// The policy starts from nothing allowed and opens what the page uses: the one script with this
// nonce, the inline styles (the icons set their size that way) and requests to the page's own
// origin, which `fetch` needs. Inline event handlers carry no nonce and would not run, hence the
// buttons' data attributes and the shared listener.
std::string index_page_policy(const IndexFacts& facts) {
    return fmt::format(
        "default-src 'none'; script-src 'nonce-{}'; style-src 'unsafe-inline'; connect-src 'self'; "
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
        facts.script_nonce);
}

// Writes the whole page for one look at the facts. Each live part is written even when it has
// nothing to show, because the script looks for it by its `data-live` name and leaves the old
// content standing when the fresh page lacks that name. The names must therefore be unique and the
// same on every call.
std::string index_page(const IndexFacts& f) {
    std::string out;
    auto add = [&out](std::string_view s) { out += s; };
    add("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>velto dev shell</title>\n");
    // Added without `fmt::format`, so the braces of the style stand single; in the formatted
    // strings further down a literal brace is doubled.
    add("<style>body{font:15px system-ui,sans-serif;margin:2em;max-width:60em}"
        "td,th{padding:.2em .8em;text-align:left}code{background:#eee;padding:0 .2em}"
        "canvas.icon{image-rendering:pixelated;background:#3a3a3a;vertical-align:middle}"
        "ul.menu{list-style:none;padding-left:1em;margin:.2em 0}ul.menu hr{margin:.3em 0;width:16em}"
        "ul.menu button{min-width:16em;text-align:left}ul.menu kbd{float:right;margin-left:2em;color:#555}"
        "li.submenu.disabled>span{color:#999}</style>\n");
    // The script reads the token from the body element for each POST. The answer line lies outside
    // the live parts, so the next refresh does not wipe it.
    add(fmt::format("</head><body data-token=\"{}\">\n<h1>velto dev shell</h1>\n<p id=\"answer\"></p>\n",
                    html_escape(f.control_token)));

    add("<div data-live=\"windows\">\n<h2>Windows</h2>\n");
    if (f.windows.empty()) {
        add("<p>No window is open. Choose <em>Open velto</em> in the tray menu below.</p>\n");
    } else {
        add("<table><tr><th>window</th><th>page</th><th>shown</th><th>taskbar overlay</th><th></th></tr>\n");
        for (const auto& w : f.windows)
            add(fmt::format(
                "<tr><td><a href=\"{}\" target=\"_blank\" rel=\"noreferrer\">{}</a></td><td><code>{}</code></td>"
                "<td>{}</td><td>{}</td><td><button data-post=\"/shell/window/{}/close\">close</button></td></tr>\n",
                html_escape(w.address), html_escape(w.label), html_escape(w.url), yes_no(w.visible),
                w.overlay ? icon_canvas(*w.overlay, 32, "overlay of " + w.label) : std::string("none"),
                html_escape(w.label)));
        add("</table>\n");
    }
    add("</div>\n<div data-live=\"tray\">\n<h2>Tray icon</h2>\n");
    if (!f.tray) {
        add("<p>velto has no tray icon yet.</p>\n");
    } else {
        add(
            fmt::format("<p id=\"tray-icon\">{} <button data-post=\"/shell/tray/click/left-up\">click the tray "
                        "icon</button></p>\n<p>Tooltip: <code id=\"tray-tooltip\">{}</code></p>\n",
                        f.tray->icon.empty() ? std::string("(the program's own icon)")
                                             : icon_canvas(f.tray->icon, 64, "the tray icon"),
                        html_escape(f.tray->tooltip)));
        add("<div id=\"tray-menu\">\n" + menu_html(f.tray->menu) + "</div>\n");
    }
    // Without an open menu this part stays empty, and that emptiness is what takes a closed menu
    // off a page that is already showing it.
    add("</div>\n<div data-live=\"popup-menu\">\n");

    if (!f.popup_menu.empty()) {
        add(fmt::format("<h2>Menu on {}</h2>\n", html_escape(f.popup_window)));
        for (const auto& item : f.popup_menu)
            add(fmt::format("<button data-post=\"/shell/menu/{}\"{}>{}{}</button>\n", html_escape(item.id),
                            item.enabled ? "" : " disabled", item.checked ? "&#10003; " : "", html_escape(item.text)));
        add("<button data-post=\"/shell/menu-close\">close the menu</button>\n");
    }
    add("</div>\n<div data-live=\"desktop\">\n<h2>Simulated desktop</h2>\n");
    if (f.desktop.empty()) {
        add("<p>No application runs on the simulated desktop.</p>\n");
    } else {
        add("<table><tr><th>application</th><th>program</th><th>in front</th><th>its text field</th></tr>\n");
        for (const auto& a : f.desktop) {
            // The attribute is in single quotes so that the JSON can keep its double quotes.
            // Window 7 gives the body {"window":7}: the doubled braces come out single around the
            // number.
            const std::string front =
                a.in_front ? "yes"
                           : fmt::format(
                                 "no <button data-post=\"/shell/desktop/front\" data-body='{{\"window\":{}}}'>"
                                 "bring to the front</button>",
                                 a.window);
            add(fmt::format("<tr><td>{}</td><td><code>{}</code></td><td>{}</td><td><code>{}</code></td></tr>\n",
                            html_escape(a.name), html_escape(a.exe), front, html_escape(a.text)));
        }
        add("</table>\n");
    }
    // No text and empty text differ here: an empty string on the clipboard still counts as text
    // and shows as an empty field.
    add(f.clipboard_text ? fmt::format("<p>Clipboard text: <code>{}</code></p>\n", html_escape(*f.clipboard_text))
                         : std::string("<p>The clipboard holds no text.</p>\n"));
    add("</div>\n");
    // `data-input` names the field whose value the script sends as {"text": ...}; the button
    // beside it has no such field and sends its fixed `data-body`.
    if (!f.desktop.empty())
        add("<p><input id=\"typed\" placeholder=\"text to type\"> <button data-post=\"/shell/desktop/type\" "
            "data-input=\"typed\">type into the application in front</button> <button "
            "data-post=\"/shell/desktop/select\" data-body='{\"start\":0,\"end\":4294967295}'>select all of "
            "its text</button></p>\n");
    // Here the list itself is the live part, so its items are exchanged while the heading above
    // stays.
    add("<h2>Simulated microphones</h2>\n<ul data-live=\"microphones\">\n");
    if (f.microphones.empty()) add("<li>none</li>\n");
    for (const auto& m : f.microphones)
        add(fmt::format("<li>{}{}</li>\n", html_escape(m.name), m.is_default ? " (default)" : ""));
    add("</ul>\n");
    // With `data-holding` the script adds the parsed list beside the words, as in
    // {"text":"hello","holding":[162,91]}; the second button sends the words alone.
    add("<p><input id=\"said\" placeholder=\"words to say\"> <button data-post=\"/shell/say\" data-input=\"said\" "
        "data-holding=\"[162,91]\">say them while holding Ctrl+Win</button> <button data-post=\"/shell/say\" "
        "data-input=\"said\">say them</button> (espeak-ng speaks them into the microphone)</p>\n");
    add("<h3>Programs on the microphone</h3>\n<ul id=\"microphone-users\" data-live=\"microphone-users\">\n");
    if (f.microphone_users.empty()) add("<li>none</li>\n");
    for (const auto& u : f.microphone_users)
        add(fmt::format("<li><code>{}</code> since {}</li>\n", html_escape(u.name), file_time_text(u.since)));
    add("</ul>\n<p><button data-post=\"/shell/desktop/microphone-users\" "
        "data-body='{\"users\":[{\"name\":\"C:#Program Files#Zoom#zoom.exe\"}]}'>put Zoom on the "
        "microphone</button> <button data-post=\"/shell/desktop/microphone-users\" data-body='{\"users\":[]}'>"
        "take every program off it</button> (a call offer comes about ten seconds later)</p>\n");

    add("<div data-live=\"recorders\">\n<h2>Simulated recorders</h2>\n<ul id=\"recorders\">\n");
    if (f.recorders.empty()) add("<li>none</li>\n");
    for (const auto& r : f.recorders) {
        // The last two arguments form the count and its plural: "1 recording", but "0 recordings"
        // and "2 recordings".
        add(fmt::format("<li><code>{}</code> {}: {}, {}, {}{}, {} recording{} ", html_escape(r.id), html_escape(r.name),
                        r.has_owner ? "has an owner" : "no owner", r.nearby ? "nearby" : "away",
                        r.linked ? "linked" : "not linked", r.bonded ? ", bonded to this PC" : "", r.files,
                        r.files == 1 ? "" : "s"));
        if (r.take) add(fmt::format("(recording <code>{}</code>) ", html_escape(*r.take)));
        const auto base = "/shell/recorders/" + html_escape(r.id);
        // The numbered arguments let the route stand in all three buttons. The last button sends
        // the opposite of the present state: a nearby recorder gets {"nearby":false} and "take it
        // away".
        add(fmt::format(
            "<button data-post=\"{0}/button\" data-body='{{\"press\":\"short\"}}'>press its button</button> "
            "<button data-post=\"{0}/button\" data-body='{{\"press\":\"hold\"}}'>hold its button</button> "
            "<button data-post=\"{0}/nearby\" data-body='{{\"nearby\":{1}}}'>{2}</button></li>\n",
            base, r.nearby ? "false" : "true", r.nearby ? "take it away" : "bring it near"));
    }
    add("</ul>\n<p><button data-post=\"/shell/recorders\" data-body='{}'>place a new recorder beside the "
        "PC</button></p>\n");
    // Any radio state other than "on" offers to turn it on. The paired recorders are joined first
    // and escaped as one text.
    add(fmt::format(
        "<p>Bluetooth: radio {}, access {}, paired with {}. <button data-post=\"/shell/bluetooth\" "
        "data-body='{{\"radio\":\"{}\"}}'>turn it {}</button></p>\n",
        html_escape(f.bluetooth_radio), html_escape(f.bluetooth_access),
        f.bluetooth_pairings.empty() ? std::string("no recorder")
                                     : html_escape(fmt::format("{}", fmt::join(f.bluetooth_pairings, ", "))),
        f.bluetooth_radio == "on" ? "off" : "on", f.bluetooth_radio == "on" ? "off" : "on"));
    add("</div>\n<div data-live=\"links\">\n");

    if (!f.opened_links.empty()) {
        add("<h2>Links velto opened</h2>\n<ul>\n");
        // What velto opened in the system's browser opens here with a click (web addresses only).
        for (const auto& l : f.opened_links)
            add(l.starts_with("http://") || l.starts_with("https://")
                    ? fmt::format(
                          "<li><a href=\"{0}\" target=\"_blank\" rel=\"noreferrer\"><code>{0}</code></a></li>\n",
                          html_escape(l))
                    : fmt::format("<li><code>{}</code></li>\n", html_escape(l)));
        add("</ul>\n");
    }

    add("</div>\n<div data-live=\"notifications\">\n<h2>Notifications</h2>\n");
    // Toasts and plain notifications are separate lists, and the sentence appears only when both
    // are empty.
    if (f.toasts.empty() && f.notifications.empty()) add("<p>velto has shown no notification.</p>\n");
    // A toast's position in the list is its number in the click route, so leaving toasts out or
    // reordering them here would make the buttons name other toasts.
    for (std::size_t i = 0; i < f.toasts.size(); ++i) {
        const auto& t = f.toasts[i];
        std::string lines;
        for (std::size_t l = 0; l < t.view.lines.size(); ++l)
            lines += l == 0 ? "<b>" + html_escape(t.view.lines[l]) + "</b>" : "<br>" + html_escape(t.view.lines[l]);
        add(fmt::format("<div class=\"toast\"><p>{} <small>(group <code>{}</code>)</small></p>\n", lines,
                        html_escape(t.group)));
        // A click on the notice itself is posted without a body, which sets it apart from a click
        // on one of its buttons.
        if (t.view.launch)
            add(fmt::format("<button data-post=\"/shell/toasts/{}/click\">click the notice</button>\n", i));
        // Buttons are numbered from 0 within their toast: the second button of the first toast
        // posts {"button":1} to /shell/toasts/0/click.
        for (std::size_t b = 0; b < t.view.buttons.size(); ++b)
            add(fmt::format("<button data-post=\"/shell/toasts/{}/click\" data-body='{{\"button\":{}}}'>{}</button>\n",
                            i, b, html_escape(t.view.buttons[b].label)));
        add("</div>\n");
    }
    if (!f.notifications.empty()) {
        add("<ul>\n");
        for (const auto& [title, body] : f.notifications)
            add(fmt::format("<li><b>{}</b> {}</li>\n", html_escape(title), html_escape(body)));
        add("</ul>\n");
    }

    add("</div>\n<h2>Log</h2>\n");
    add(f.log_file.empty() ? std::string("<p>velto keeps no log file in this run.</p>\n")
                           : fmt::format("<p><code>{}</code></p>\n", html_escape(f.log_file)));

    add("<h2>Quitting</h2>\n<p>Choose <em>Quit velto</em> in the tray menu, press Ctrl+C where velto runs, or send "
        "it SIGTERM: velto saves its work and ends. Closing the last window keeps velto running, as it stays in the "
        "notification area on Windows.</p>\n");
    add("<button data-post=\"/shell/exit-request\" data-body='{\"code\": 0}'>quit now</button>\n");

    // The script comes last because it draws the icons as soon as it runs and needs their canvases
    // to be there already. It is passed as an argument, so its braces are not read as format
    // fields. It must not contain a closing script tag, which would end it early, and the nonce
    // must be the one in the policy or the browser refuses to run it.
    add(fmt::format("<script nonce=\"{}\">{}</script>\n</body></html>\n", html_escape(f.script_nonce), kScript));
    return out;
}

}  // namespace velto::platform::dev_shell
