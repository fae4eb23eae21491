#pragma once
// How a wrapper reads a body's parameters from an invoke: supplied parameters (the application
// handle, the shared application record, the calling window and webview) come from the shell's
// record of the call, JSON parameters from the payload by their exact key. Readers take exactly
// one JSON type and convert nothing.
//
// Parameters are read in the body's order; the first failure is kept and every later read is
// skipped, so the answer always names the first bad parameter. Not thread-safe: one reader per
// invoke, used by one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/invoke.h"
#include "app/state/app_state.h"

namespace velto::app::commands {

using Json = nlohmann::ordered_json;

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// The text when the shared application record is not registered yet.
std::string state_not_managed_text(std::string_view command);
inline constexpr std::string_view kNotAWebviewWindow = "current webview is not a WebviewWindow";

class Args {
public:
    explicit Args(const Invoke& invoke) : invoke_(invoke) {}

    // The failure to answer, once a read failed.
    const std::optional<std::string>& failure() const { return failure_; }
    bool ok() const { return !failure_; }

    // Supplied parameters.
    const std::string& command() const { return invoke_.request.command; }
    platform::App& app() const { return *invoke_.app; }
    std::shared_ptr<state::AppState> state();
    // The calling window's label; fails when the calling webview is not a window's own.
    std::string window();
    const std::string& webview() const { return invoke_.request.webview; }
    // The label of the window the calling webview sits in, whether or not it is the window's own.
    const std::string& window_label() const { return invoke_.request.window; }
    // The calling page's address as the shell records it; none when the shell cannot tell.
    std::optional<std::string> page_url() const {
        return invoke_.request.url.empty() ? std::nullopt : std::optional<std::string>(invoke_.request.url);
    }
    // The shell's whole record of the call (for the checks of who calls).
    const platform::InvokeRequest& request() const { return invoke_.request; }
    // The bytes payload of the call, when it came as one.
    const std::optional<platform::RawBody>& raw() const { return invoke_.request.raw; }

    // JSON parameters.
    std::string text(std::string_view key);
    std::optional<std::string> optional_text(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<bool> optional_boolean(std::string_view key);
    std::uint64_t unsigned_number(std::string_view key);
    std::optional<std::uint64_t> optional_unsigned_number(std::string_view key);
    std::optional<double> optional_number(std::string_view key);
    std::vector<std::string> texts(std::string_view key);
    // A record argument as its JSON object; the body's own reader checks its fields and reports
    // a field failure through fail().
    Json object(std::string_view key, std::string_view record_name);
    std::optional<Json> optional_object(std::string_view key, std::string_view record_name);
    // Any JSON value (present and not null), for arguments whose reader belongs to the body.
    Json value(std::string_view key);
    std::optional<Json> optional_value(std::string_view key);

    // Records a failure of the parameter `key` with the reader's reason.
    void fail(std::string_view key, std::string_view reason);

private:
    // The value under the key; nullptr when absent (the failure is set when required).
    const Json* lookup(std::string_view key, bool optional);

    const Invoke& invoke_;
    std::optional<std::string> failure_;
};

// The reader's description of a JSON value, as in "invalid type: integer `5`, expected a string".
std::string describe(const Json& value);

}  // namespace velto::app::commands
