#include "platform/dev_shell/desktop_routes.h"

#include <nlohmann/json.hpp>

#include "platform/audio_host.h"
#include "platform/dev_shell/shown_desktop.h"
#include "platform/json_object.h"
#include "platform/sim/simulated_audio.h"
#include "platform/wav.h"

namespace velto::platform::dev_shell {
namespace {

using Json = nlohmann::ordered_json;

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The desktop's applications, the one in front and the clipboard's text (null: none).
Json desktop_json(const DesktopView& view) {
    Json apps = Json::array();
    for (const auto& a : view.apps)
        apps.push_back(Json{{"window", a.window},
                            {"name", a.name},
                            {"exe", a.exe},
                            {"text", a.text},
                            {"selectionStart", a.selection_start},
                            {"selectionEnd", a.selection_end},
                            {"password", a.password}});
    return Json{{"apps", apps},
                {"foreground", view.foreground},
                {"clipboard", view.clipboard ? Json(*view.clipboard) : Json(nullptr)}};
}

const Json kNoDesktop = Json{{"error", "no desktop to show"}};

}  // namespace

void add_desktop_routes(httplib::Server& server, RouteCheck allowed) {
    server.Get("/shell/desktop", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        reply(res, 200, desktop_json(desktop->view()));
    });
    server.Post("/shell/desktop/key", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto key = Json::parse(req.body, nullptr, false);
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        if (!key.is_object() || !key.contains("vk") || !key["vk"].is_number_unsigned() || key["vk"] > 0xFF ||
            !key.contains("down") || !key["down"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"vk\": 0 to 255, \"down\": true or false}"}});
        if (auto done = desktop->key(key["vk"].get<std::uint16_t>(), key["down"].get<bool>()); !done)
            return reply(res, 409, Json{{"error", done.error()}});
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post(R"(/shell/desktop/(type|select|front|password))",
                [allowed](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    auto* desktop = shown_desktop();
                    if (!desktop) return reply(res, 404, kNoDesktop);
                    const auto body = parse_json(req.body);
                    const std::string action = req.matches[1];
                    const auto number = [&](const char* name) {
                        return body.is_object() && body.contains(name) && body[name].is_number_unsigned();
                    };
                    std::expected<void, std::string> done;
                    if (action == "type") {
                        if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
                            return reply(res, 400, Json{{"error", "expected {\"text\": text}"}});
                        done = desktop->type(body["text"].get<std::string>());
                    } else if (action == "select") {
                        if (!number("start") || !number("end"))
                            return reply(res, 400, Json{{"error", "expected {\"start\": byte, \"end\": byte}"}});
                        done = desktop->select(body["start"].get<std::size_t>(), body["end"].get<std::size_t>());
                    } else if (action == "password") {
                        if (!body.is_object() || !body.contains("password") || !body["password"].is_boolean())
                            return reply(res, 400, Json{{"error", "expected {\"password\": true or false}"}});
                        done = desktop->set_password(body["password"].get<bool>());
                    } else {
                        if (!number("window") || !desktop->bring_to_front(body["window"].get<WindowId>()))
                            return reply(res, 400, Json{{"error", "expected {\"window\": an application's window}"}});
                    }
                    if (!done) return reply(res, 409, Json{{"error", done.error()}});
                    reply(res, 200, desktop_json(desktop->view()));
                });
    server.Post("/shell/desktop/lock", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto body = Json::parse(req.body, nullptr, false);
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        if (!body.is_object() || !body.contains("locked") || !body["locked"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"locked\": true or false}"}});
        if (auto done = desktop->set_locked(body["locked"].get<bool>()); !done)
            return reply(res, 409, Json{{"error", done.error()}});
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post("/shell/microphone/wav", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto mic = std::dynamic_pointer_cast<sim::SimulatedDevice>(system_audio_host()->default_input_device());
        if (!mic) return reply(res, 404, Json{{"error", "no simulated microphone"}});
        auto wav = parse_wav(std::vector<std::uint8_t>(req.body.begin(), req.body.end()));
        if (!wav) return reply(res, 400, Json{{"error", "the body is not a WAV file: " + wav.error()}});
        const auto format = mic->default_format();
        if (!format) return reply(res, 409, Json{{"error", format.error()}});
        const double seconds =
            wav->format.sample_rate ? static_cast<double>(wav->frame_count()) / wav->format.sample_rate : 0.0;
        mic->say(sim::samples_for_device(*wav, *format));
        reply(res, 200, Json{{"ok", true}, {"seconds", seconds}});
    });
}

}  // namespace velto::platform::dev_shell
