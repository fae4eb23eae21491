// What a person does with a recorder on the Your velto page of a running velto, for the
// end-to-end tests: the layer opened from the web application's settings, a simulated recorder
// placed beside the PC, and a new recorder set up and linked through the page's commands.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "dev_service/dev_service.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"

namespace velto::test {

// The Your velto layer opened from the web application's settings, as Ann does.
inline bool open_your_velto(dev_service::DevService& service, DevShellClient& shell) {
    if (!eventually([&] {
            return shell.control("GET", "/shell/window/velto/webview")
                .body.value("url", "")
                .starts_with(service.web_base_url());
        }))
        return false;
    const nlohmann::json from_web = {{"origin", service.web_base_url()}, {"args", nlohmann::json::object()}};
    if (shell.control("POST", "/shell/window/velto/invoke/open_your_velto_from_settings", from_web.dump()).status !=
        200)
        return false;
    return eventually([&] { return has_window(shell, "your-velto"); }) &&
           shell.invoke("your-velto", "velto_view", nlohmann::json::object()).body ==
               nlohmann::json({{"ok", {{"shown", true}}}});
}

// A simulated recorder placed beside the PC; its ID, or empty when the dev shell refused it.
inline std::string place_recorder(DevShellClient& shell, std::string_view name = "Desk") {
    const auto placed = shell.control("POST", "/shell/recorders", nlohmann::json({{"name", name}}).dump());
    if (placed.status != 201 || !placed.body.contains("id") || !placed.body["id"].is_string()) return "";
    return placed.body["id"].get<std::string>();
}

// A new recorder set up and linked from the open page: a scan, the pick, and the typed confirm
// with the ID ending the pick asked for. The confirm's answer, or the pick's when it asked for none.
inline nlohmann::json set_up_from_page(DevShellClient& shell, const std::string& id) {
    if (shell.invoke("your-velto", "velto_scan", nlohmann::json::object()).status != 200)
        return {{"error", "the scan did not run"}};
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    if (!picked.contains("ok") || picked["ok"].value("screen", "") != "confirm") return picked;
    const std::string word = picked["ok"]["confirm"].value("word", "");
    return shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", word}}).body;
}

// Whether a page command's answer is the flow's view of this screen.
inline bool on_screen(const nlohmann::json& answer, std::string_view screen) {
    return answer.contains("ok") && answer["ok"].is_object() && answer["ok"].value("screen", "") == screen;
}

}  // namespace velto::test
