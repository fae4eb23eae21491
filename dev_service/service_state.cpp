// The answers and checks every route of the development service shares (service_state.h).
#include "dev_service/service_state.h"

#include <stdexcept>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/dev_shell/index_page.h"
#include "platform/random.h"

namespace velto::dev_service {

using platform::dev_shell::html_escape;

// Each byte becomes two digits, so random_hex(16) gives 32 characters. When the system yields no
// random bytes it throws, so no session or code is ever made from the zeroed buffer.
std::string random_hex(std::size_t bytes) {
    std::vector<std::byte> buf(bytes);
    if (!platform::system_random().fill(buf)) throw std::runtime_error("no random bytes for the development service");
    std::string out;
    for (auto b : buf) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

// The compact form (-1) keeps the text on one line. The replace handler matters because the
// library's default one throws on text that is not UTF-8.
std::string json_text(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }
ScriptedResponse json_answer(int status, const Json& body) { return ScriptedResponse::json(status, json_text(body)); }
ScriptedResponse error_answer(int status, std::string_view code) { return json_answer(status, {{"error", code}}); }
ScriptedResponse page_answer(int status, std::string html) {
    ScriptedResponse r{status, std::move(html), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"});
    return r;
}

// Only the title is escaped here. The body goes in as it is, so a caller must escape whatever it
// puts there. The doubled braces of the style are fmt's way of writing one literal brace.
std::string page(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title>\n"
        "<style>body{{font:15px system-ui,sans-serif;margin:2em;max-width:60em}}td,th{{padding:.2em .8em;"
        "text-align:left;vertical-align:top}}code,pre{{background:#eee;padding:0 .2em;white-space:pre-wrap;"
        "word-break:break-all}}button{{font-size:1.1em;padding:.4em 1.2em}}</style>\n"
        "</head><body>\n<h1>{0}</h1>\n{1}</body></html>\n",
        html_escape(title), body);
}

std::optional<std::string> bearer_of(const RecordedRequest& req) {
    const std::string value = req.header("authorization").value_or("");
    if (!value.starts_with("Bearer ")) return std::nullopt;
    // Seven is the length of "Bearer ". A header with nothing after it gives an empty token, not
    // none.
    return value.substr(7);
}

bool same_secret(std::string_view a, std::string_view b) {
    // Unequal lengths set a bit that the loop can only add to, so a matching prefix never passes:
    // "abc" against "abcd" ends at 1.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::string said_now() {
    return fmt::format("{:%H:%M:%S}", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace velto::dev_service
