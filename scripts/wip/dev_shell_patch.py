import sys
root = sys.argv[1]
p = root + '/' + sys.argv[2]
s = open(p).read()

old = '''        SchemeResponse answer;
        if (auto it = parts_.schemes.find("velto"); it != parts_.schemes.end()) {'''
new = '''        SchemeResponse answer;
        const auto window = window_by_label(label);
        const bool own_page = window && window->url.starts_with("velto://");
        if (auto it = parts_.schemes.find("velto"); it != parts_.schemes.end() && own_page) {'''
assert old in s
s = s.replace(old, new)

old = '''        res.status = answer.status;
        for (const auto& [k, v] : answer.headers) res.set_header(k, v);'''
new = '''        if (own_page && answer.status == 200 && answer.content_type.starts_with("text/html"))
            answer.body = with_shell_script(answer.body, *window);
        res.status = answer.status;
        for (auto [k, v] : answer.headers) {
            // The page's command channel is this shell's own origin.
            if (k == "Content-Security-Policy" && !kCommandChannelOrigin.empty())
                for (auto at = v.find(kCommandChannelOrigin); at != std::string::npos; at = v.find(kCommandChannelOrigin, at + 1))
                    v.replace(at, kCommandChannelOrigin.size(), own_origin());
            res.set_header(k, v);
        }'''
assert old in s
s = s.replace(old, new)

old = '''    void stop_server() {'''
new = '''    std::optional<Window> window_by_label(const std::string& label) {
        std::lock_guard lk(mu_);
        for (const auto& w : windows_)
            if (w.info.label == label) return w;
        return std::nullopt;
    }

    // The shell's global object comes first in the page, as a script of the shell's own origin.
    std::string with_shell_script(std::string html, const Window& w) const {
        const std::string tag = fmt::format("<script src=\\"/window/{}/__velto_shell.js?token={}\\"></script>", w.id, page_token_);
        auto head = html.find("<head>");
        if (head == std::string::npos) return tag + html;
        html.insert(head + 6, tag);
        return html;
    }

    void stop_server() {'''
assert old in s
s = s.replace(old, new)

old = '''        server_->Get(R"(/window/([0-9a-f]+)(/.*))", [this](const httplib::Request& req, httplib::Response& res) {'''
new = '''        server_->Get(R"(/window/([0-9a-f]+)/__velto_shell\\.js)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res, page_token_)) return;
            if (!label_of(req.matches[1])) return json_reply(res, 404, Json{{"error", "no such window"}});
            res.set_content(fmt::format(fmt::runtime(shell_script), req.matches[1].str()), "text/javascript; charset=utf-8");
        });
''' + old
assert old in s
s = s.replace(old, new)

old = '''struct Window {'''
new = '''// The global object of a page the shell serves; {0} is the window's handle.
const char* shell_script = R"(
(function () {{
  const token = new URL(document.currentScript.src).searchParams.get("token") || "";
  window.__VELTO__ = {{
    invoke(command, args) {{
      return fetch("/window/{0}/invoke/" + encodeURIComponent(command), {{
        method: "POST", headers: {{"X-Velto-Token": token, "Content-Type": "application/json"}},
        body: JSON.stringify(args || {{}})
      }}).then(r => r.json()).then(a => {{ if ("error" in a) throw a.error; return a.ok; }});
    }}
  }};
}})();
)";

struct Window {'''
assert old in s
s = s.replace(old, new)
open(p, 'w').write(s)


s = open(p).read()
s = s.replace('#include "platform/known_folders.h"', '#include "platform/command_channel.h"\n#include "platform/known_folders.h"')
open(p, 'w').write(s)
