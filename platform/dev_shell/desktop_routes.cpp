#include "platform/dev_shell/desktop_routes.h"

#include <nlohmann/json.hpp>

#include "platform/audio_host.h"
#include "platform/desktop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/simulated_audio.h"
#include "platform/wav.h"

namespace velto::platform::dev_shell {
namespace {

using Json = nlohmann::ordered_json;

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

sim::SimDesktop* sim_desktop() { return dynamic_cast<sim::SimDesktop*>(&system_desktop()); }

}  // namespace

void add_desktop_routes(httplib::Server& server, RouteCheck allowed) {
    server.Post("/shell/desktop/key", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto key = Json::parse(req.body, nullptr, false);
        auto* desktop = sim_desktop();
        if (!desktop) return reply(res, 404, Json{{"error", "no simulated desktop"}});
        if (!key.is_object() || !key.contains("vk") || !key["vk"].is_number_unsigned() || key["vk"] > 0xFF ||
            !key.contains("down") || !key["down"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"vk\": 0 to 255, \"down\": true or false}"}});
        const auto vk = key["vk"].get<std::uint16_t>();
        if (key["down"].get<bool>())
            desktop->hold_key(vk);
        else
            desktop->release_key(vk);
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post("/shell/desktop/lock", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto body = Json::parse(req.body, nullptr, false);
        auto* desktop = sim_desktop();
        if (!desktop) return reply(res, 404, Json{{"error", "no simulated desktop"}});
        if (!body.is_object() || !body.contains("locked") || !body["locked"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"locked\": true or false}"}});
        desktop->set_locked(body["locked"].get<bool>());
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
