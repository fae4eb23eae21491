#pragma once
// Drives a running velto through its dev shell: reads the addresses it prints, lists windows,
// chooses tray items and invokes commands from a window's page.
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace velto::test {

struct ShellReply {
    int status = 0;  // 0 when no answer came
    nlohmann::json body;
    // A raw answer of bytes (application/octet-stream) instead of JSON.
    std::optional<std::string> bytes;
};

// An answer as text, with its headers.
struct ShellPage {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::map<std::string, std::string> headers;
};

class DevShellClient {
public:
    // Reads the control address from the child's output.
    explicit DevShellClient(ChildProcess& child);
    bool ok() const { return port_ > 0; }
    // The control address as velto printed it.
    const std::string& address() const { return address_; }

    nlohmann::json windows();
    // Opens a window as the application would.
    bool open_window(const std::string& label, const std::string& url);
    // The page address of the window, or nothing.
    std::optional<std::string> window_address(const std::string& label);
    ShellReply control(const std::string& method, const std::string& path, const std::string& body = "");
    // Clicks the tray's menu item: the status of the click, waiting up to 10 s while the item is not
    // (yet) an enabled item of the menu (the menu is built again after a change such as a sign-in).
    int click_tray(const std::string& item);
    // Invokes a command from the window's page.
    ShellReply invoke(const std::string& window_label, const std::string& command, const nlohmann::json& args);
    // A route of the window's page ("events", "emit/<event>"), as its page calls it.
    ShellReply window_route(const std::string& window_label, const std::string& method, const std::string& route,
                            const std::string& body = "");
    // The payloads of the events of that name sent to the window's page so far, in order.
    std::vector<nlohmann::json> event_payloads(const std::string& window_label, const std::string& event);
    // Invokes a command from the window's page with a bytes payload and extra headers.
    ShellReply invoke_bytes(const std::string& window_label, const std::string& command, const std::string& bytes,
                            const std::map<std::string, std::string>& headers);
    // A request with an explicit target and token header (empty: none).
    ShellReply raw(const std::string& method, const std::string& target, const std::string& token,
                   const std::string& body = "");
    // A GET of a control path with the control token, answered as text.
    ShellPage page(const std::string& path);
    // A request of the window's page to its own origin (as the page sends it: the page's token, the
    // shell's origin), for a path of that origin such as "/settings" or "/__state".
    ShellPage window_request(const std::string& window_label, const std::string& method, const std::string& path,
                             const std::string& body = "");
    // A POST with no body and no Content-Length (as `curl -X POST` sends it), with the control token;
    // nothing comes back after `limit`.
    ShellReply bare_post(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(3));

private:
    int port_ = 0;
    std::string control_token_;
    std::string address_;
};

}  // namespace velto::test
