#include "tests/support/dev_shell_client.h"

#include <httplib.h>

#include <regex>

namespace velto::test {

DevShellClient::DevShellClient(ChildProcess& child) {
    auto line = child.read_line_starting("velto dev shell: ");
    if (!line) return;
    std::smatch m;
    static const std::regex re(R"(http://127\.0\.0\.1:(\d+)/shell/\?token=([0-9a-f]+))");
    if (std::regex_search(*line, m, re)) {
        port_ = std::stoi(m[1]);
        control_token_ = m[2];
    }
}

ShellReply DevShellClient::raw(const std::string& method, const std::string& target, const std::string& token,
                               const std::string& body) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    httplib::Headers h;
    if (!token.empty()) h.emplace("X-Velto-Token", token);
    // What a page the shell served sends with every call.
    h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
    httplib::Result r = method == "GET" ? c.Get(target, h) : c.Post(target, h, body, "application/json");
    ShellReply out;
    if (!r) return out;
    out.status = r->status;
    out.body = nlohmann::json::parse(r->body, nullptr, false);
    return out;
}

ShellReply DevShellClient::control(const std::string& method, const std::string& path) {
    return raw(method, path, control_token_);
}

bool DevShellClient::open_window(const std::string& label, const std::string& url) {
    return raw("POST", "/shell/windows", control_token_, nlohmann::json{{"label", label}, {"url", url}}.dump())
               .status == 200;
}

nlohmann::json DevShellClient::windows() {
    auto r = control("GET", "/shell/windows");
    return r.status == 200 ? r.body : nlohmann::json::array();
}

std::optional<std::string> DevShellClient::window_address(const std::string& label) {
    for (const auto& w : windows())
        if (w["label"] == label) return w["address"].get<std::string>();
    return std::nullopt;
}

ShellReply DevShellClient::invoke(const std::string& window_label, const std::string& command,
                                  const nlohmann::json& args) {
    auto address = window_address(window_label);
    if (!address) return {};
    static const std::regex re(R"(http://127\.0\.0\.1:\d+(/window/[0-9a-f]+/)[^?]*\?token=([0-9a-f]+))");
    std::smatch m;
    if (!std::regex_search(*address, m, re)) return {};
    return raw("POST", std::string(m[1]) + "invoke/" + command, m[2], args.dump());
}

}  // namespace velto::test
