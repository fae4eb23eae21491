// Ann signs in as a person does: the running velto begins the browser sign-in, she clicks on the
// development service's page, and its link back reaches velto through a second start.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/velto_home.h"

namespace velto::test {

// The sign-in this velto began last at the service: the attempt its sign-in page names, read from the
// links velto opened (the service's record of requests keeps only the last ones, so a count of its
// begins says nothing in a long test).
inline std::optional<std::string> opened_sign_in(dev_service::DevService& service, DevShellClient& shell) {
    const auto opened = shell.control("GET", "/shell/opened").body;
    if (!opened.is_object() || !opened.contains("urls") || !opened["urls"].is_array()) return std::nullopt;
    const std::string page = service.base_url() + "/sign-in?attempt=";
    const auto& urls = opened["urls"];
    for (auto it = urls.rbegin(); it != urls.rend(); ++it)
        if (it->is_string() && it->get<std::string>().starts_with(page))
            return it->get<std::string>().substr(page.size());
    return std::nullopt;
}

inline bool sign_in_at_dev_service(dev_service::DevService& service, VeltoHome& home, DevShellClient& shell) {
    std::optional<std::string> attempt;
    if (!eventually([&] { return (attempt = opened_sign_in(service, shell)).has_value(); })) return false;
    httplib::Client http(service.base_url());
    const auto clicked = http.Post("/sign-in", "attempt=" + *attempt, "application/x-www-form-urlencoded");
    if (!clicked || clicked->status != 200) return false;
    const std::string marker = "id=\"deep-link\" href=\"";
    const auto at = clicked->body.find(marker);
    if (at == std::string::npos) return false;
    std::string link = clicked->body.substr(at + marker.size());
    link = link.substr(0, link.find('"'));
    for (std::size_t amp; (amp = link.find("&amp;")) != std::string::npos;) link.replace(amp, 5, "&");
    if (run_to_end(velto_binary(), {link}, home.env) != 0) return false;
    return eventually([&] {
        const auto status = shell.invoke("home", "status", nlohmann::json::object()).body;
        return status.contains("ok") && status["ok"].is_object() && status["ok"].value("signedIn", false);
    });
}

// The runs of the home on the development service, its web application's address among them.
inline void on_dev_service(VeltoHome& home, dev_service::DevService& service) {
    home.use_service(service.base_url());
    home.env["VELTO_WEB_URL"] = service.web_base_url();
    home.env["VELTO_DEV_SERVICE_TOKEN"] = service.own_token();
}

// A velto just started: its dev shell answers, its home window shows, then Ann signs in at the
// development service.
inline ::testing::AssertionResult up_and_signed_in(dev_service::DevService& service, VeltoHome& home,
                                                   DevShellClient& shell) {
    if (!shell.ok()) return ::testing::AssertionFailure() << "no dev shell\n" << home.log();
    if (!eventually([&] { return shell.window_address("home").has_value(); }))
        return ::testing::AssertionFailure() << "no home window\n" << home.log();
    if (!sign_in_at_dev_service(service, home, shell))
        return ::testing::AssertionFailure() << "not signed in\n" << home.log();
    return ::testing::AssertionSuccess();
}

inline bool has_window(DevShellClient& shell, const std::string& label) {
    for (const auto& w : shell.windows())
        if (w.value("label", "") == label) return true;
    return false;
}

}  // namespace velto::test
