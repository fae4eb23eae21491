// Ann signs in as a person does: the running velto begins the browser sign-in, she clicks on the
// development service's page, and its link back reaches velto through a second start.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/velto_home.h"

namespace velto::test {

// `attempt`: the number of this velto's sign-in at the service (the second velto of a test: 2).
inline bool sign_in_at_dev_service(dev_service::DevService& service, VeltoHome& home, DevShellClient& shell,
                                   int attempt = 1) {
    const auto began = [&] {
        return service.loopback()
                   .requests_to("POST", std::string("/v1/auth/oidc/") + dev_service::kConnection + "/begin")
                   .size() >= static_cast<std::size_t>(attempt);
    };
    if (!eventually(began)) return false;
    httplib::Client http(service.base_url());
    const auto clicked =
        http.Post("/sign-in", "attempt=" + std::to_string(attempt), "application/x-www-form-urlencoded");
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
}

// A velto just started: its dev shell answers, its home window shows, then Ann signs in at the
// development service (`attempt` as sign_in_at_dev_service's).
inline ::testing::AssertionResult up_and_signed_in(dev_service::DevService& service, VeltoHome& home,
                                                   DevShellClient& shell, int attempt = 1) {
    if (!shell.ok()) return ::testing::AssertionFailure() << "no dev shell\n" << home.log();
    if (!eventually([&] { return shell.window_address("home").has_value(); }))
        return ::testing::AssertionFailure() << "no home window\n" << home.log();
    if (!sign_in_at_dev_service(service, home, shell, attempt))
        return ::testing::AssertionFailure() << "not signed in\n" << home.log();
    return ::testing::AssertionSuccess();
}

inline bool has_window(DevShellClient& shell, const std::string& label) {
    for (const auto& w : shell.windows())
        if (w.value("label", "") == label) return true;
    return false;
}

}  // namespace velto::test
