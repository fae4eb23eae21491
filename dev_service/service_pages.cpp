// The development service's own pages: GET / (its state, and to its owner what the person said,
// sent and holds, and the last requests) and GET /intake (usage events and crash reports), and the
// bodies of requests as its pages and its request listing show them.
#include <algorithm>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "dev_service/service_state.h"
#include "platform/dev_shell/index_page.h"

namespace velto::dev_service {
namespace {

using platform::dev_shell::html_escape;

constexpr std::size_t kHexShown = 32;

// A body that is not text: its size and its first bytes in hexadecimal.
std::string binary_body(std::string_view head, std::size_t size) {
    std::string out = fmt::format("{} bytes, not UTF-8; starts", size);
    for (std::size_t i = 0; i < std::min(head.size(), kHexShown); ++i)
        out += fmt::format(" {:02x}", static_cast<unsigned char>(head[i]));
    if (size > kHexShown) out += " ...";
    return out;
}

}  // namespace

std::string shown_body(const RecordedRequest& req) {
    if (!req.form.empty()) {
        std::string out = "multipart form:";
        for (const auto& f : req.form) out += fmt::format(" {} ({} bytes)", f.name, std::max(f.size, f.content.size()));
        return out;
    }
    const std::size_t size = std::max(req.body_size, req.body.size());
    std::string_view head(req.body);
    if (head.size() > kBodyShown) head = head.substr(0, kBodyShown);
    if (head.size() < size) {
        // A character cut at the end of the head is left out.
        std::size_t start = head.size();
        while (start > 0 && head.size() - start < 4 && (static_cast<unsigned char>(head[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && static_cast<unsigned char>(head[start - 1]) >= 0xC0) head = head.substr(0, start - 1);
    }
    if (!core::base::is_valid_utf8(head)) return binary_body(req.body, size);
    if (head.size() == size) return std::string(head);
    return std::string(head) + fmt::format("... ({} bytes)", size);
}

namespace {

// The first bytes of a UTF-8 text, at most `bytes`, never cutting a character.
std::string text_head(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    text.resize(bytes);
    return text;
}

// "1 request", "3 requests".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::string DevService::State::transcription_mode() const {
    return options.speech_model ? fmt::format(
                                      "transcribes every take with velto's own speech engine and the model "
                                      "<code>{}</code>",
                                      html_escape(options.speech_model->string()))
                                : std::string(
                                      "has no speech model (set VELTO_DEV_SPEECH_MODEL to a whisper.cpp "
                                      "model file to have one): a take is answered with the words the dev "
                                      "shell's <code>say</code> route spoke into it, found by their "
                                      "loudness in its audio (words handed without it go to the next take "
                                      "that holds none), and with no text when it holds none");
}

// The service's page. Anyone on this machine can open it: without the service's own token it shows the
// service's state (where it answers, how it transcribes, how much it holds and did) and nothing the
// person said, sent or holds: no words, titles, requests, recorders, fingerprints or ids. Opened with
// the token (the address the service prints), it shows them too; the sign-in road's bodies (codes and
// states) never here (GET /dev/requests).
ScriptedResponse home_page(const SharedState& s, const LoopbackService& loopback, bool owner) {
    std::string body;
    const auto requests = loopback.requests();
    const std::size_t recorders = s->recorders->register_size();
    const std::string register_section = owner ? s->recorders->register_section() : std::string();
    std::lock_guard lk(s->mu);
    body += fmt::format(
        "<p>A loopback stand-in for velto's web service at <code>{}</code>, for development only. "
        "It signs in one person, {}{}, and <span id=\"world\">{}</span>.</p>\n",
        html_escape(s->base), html_escape(kPersonName),
        owner ? fmt::format(" (<code>{}</code>)", html_escape(kPersonEmail)) : std::string(),
        html_escape(s->world_said.empty()
                        ? std::string("keeps its world in memory only: the next start begins from nothing")
                        : s->world_said));
    body += "<h2>Transcription</h2>\n<p id=\"speech-mode\">This run " + s->transcription_mode() + ".</p>\n";
    if (!owner) {
        body += fmt::format(
            "<h2>What happened</h2>\n<p id=\"counts\">{} since the start, {} waiting for their take, {} in the "
            "register, {} of usage and {} kept.</p>\n"
            "<p id=\"owner-only\">What was said, sent and kept (the words, the requests, the recorders, the "
            "usage events and crash reports) shows on this page opened with the service's own token, as "
            "<code>{}/?token=&lt;its token&gt;</code>: the token its start printed (its line \"velto development "
            "service's own token:\"), which <code>{}</code> in its folder holds too.</p>\n",
            counted(s->notes.size(), "thing happened", "things happened"), counted(s->words.size(), "say", "says"),
            counted(recorders, "recorder", "recorders"), counted(s->usage.size(), "event", "events"),
            counted(s->crashes.size(), "crash report", "crash reports"), html_escape(s->base),
            html_escape(s->token_header.filename().string()));
        body += fmt::format("<p id=\"requests\">{} in the last ones kept.</p>\n",
                            counted(requests.size(), "request", "requests"));
        return page_answer(200, page("velto development service", body));
    }
    if (!s->options.speech_model) {
        body += s->words.page_section();
    }
    body += "<h2>What happened</h2>\n<ul id=\"notes\">\n";
    if (s->notes.empty()) body += "<li>nothing yet</li>\n";
    for (auto it = s->notes.rbegin(); it != s->notes.rend(); ++it) body += "<li>" + html_escape(*it) + "</li>\n";
    body +=
        fmt::format("</ul>\n<p><a href=\"/intake?token={}\">Usage events and crash reports</a></p>\n", s->own_token);
    body += register_section;
    body += "<h2>Last requests</h2>\n<table><tr><th>request</th><th>body</th></tr>\n";
    const std::size_t first = requests.size() > 30 ? requests.size() - 30 : 0;
    for (std::size_t i = requests.size(); i-- > first;)
        body += fmt::format(
            "<tr><td><code>{} {}</code></td><td><code>{}</code></td></tr>\n", html_escape(requests[i].method),
            html_escape(requests[i].query.contains("token") ? requests[i].path + " (with the token)"
                                                            : requests[i].target),
            requests[i].path.starts_with("/v1/auth/") ? std::string("(a sign-in's: not shown here)")
                                                      : html_escape(text_head(shown_body(requests[i]), 300)));
    body += "</table>\n";
    return page_answer(200, page("velto development service", body));
}

namespace {

// A JSON value as one line of text for a table cell.
std::string cell(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return html_escape(value.get<std::string>());
    return "<code>" + html_escape(json_text(value)) + "</code>";
}

}  // namespace

// Crash reports first (the rare and urgent ones), then the usage events as a table, newest first.
ScriptedResponse intake_page(const SharedState& s) {
    std::lock_guard lk(s->mu);
    std::string body = fmt::format(
        "<p><a href=\"/?token={}\">The development service</a></p>\n<h2>Crash reports</h2>\n", s->own_token);
    if (s->crashes.empty()) body += "<p id=\"crashes\">None arrived yet.</p>\n";
    for (auto it = s->crashes.rbegin(); it != s->crashes.rend(); ++it)
        body += "<pre class=\"crash\">" + html_escape(it->value("envelope", std::string())) + "</pre>\n";
    body += "<h2>Usage events</h2>\n";
    if (s->usage.empty()) {
        body += "<p id=\"usage\">None arrived yet.</p>\n";
    } else {
        body += "<table id=\"usage\"><tr><th>time</th><th>name</th><th>properties</th></tr>\n";
        for (auto it = s->usage.rbegin(); it != s->usage.rend(); ++it) {
            const Json& event = *it;
            const auto member = [&](const char* name) {
                return event.is_object() ? event.value(name, Json()) : Json();
            };
            std::string properties;
            if (const Json props = member("properties"); props.is_object()) {
                for (const auto& [key, value] : props.items())
                    properties += html_escape(key) + ": " + cell(value) + "<br>";
            } else {
                properties = cell(props);
            }
            body += fmt::format("<tr class=\"usage\"><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                                cell(member("timestamp")), cell(member("event_name")), properties);
        }
        body += "</table>\n";
    }
    return page_answer(200, page("Usage and crash reports", body));
}

}  // namespace velto::dev_service
