#include "app/setup/start_places.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "core/recorder_setup/test_server.h"
#include "core/service/config.h"
#include "platform/development_starts.h"
#include "platform/library_search.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

// What an address variable names, as velto takes it: its origin and path, without what it may
// carry besides (user name, password, query, fragment); none for a value that is no http or https
// address with a host.
std::optional<std::string> place_of_address(std::string_view value) {
    // As velto reads these variables: a whole address, a fragment allowed.
    const auto parsed = boost::urls::parse_uri(value);
    if (!parsed) return std::nullopt;
    const std::string scheme = core::base::ascii_lower(parsed->scheme());
    if ((scheme != "http" && scheme != "https") || !parsed->has_authority() || !core::base::host_is_whole(*parsed) ||
        parsed->encoded_host().empty())
        return std::nullopt;
    const std::string path(parsed->encoded_path());
    return core::base::url_origin(*parsed) + (path == "/" ? std::string() : path);
}

// A proxy as curl takes it (a whole address, or a host and port without a scheme): its scheme, host
// and port, without a user name or password; none when it names no host.
std::optional<std::string> place_of_proxy(std::string_view value) {
    const std::string text(value);
    auto parsed = boost::urls::parse_uri(text);
    std::string with_scheme;
    if (!parsed || !parsed->has_authority()) {
        with_scheme = "http://" + text;
        parsed = boost::urls::parse_uri(with_scheme);
    }
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
    std::string out =
        core::base::ascii_lower(parsed->scheme()) + "://" + core::base::ascii_lower(parsed->encoded_host());
    if (parsed->has_port()) out += ":" + std::string(parsed->port());
    return out;
}

}  // namespace

std::vector<std::string> places_from_environment(const platform::Environment& env) {
    std::vector<std::string> lines;
    const auto address = [&](std::string_view name, std::string_view what) {
        const auto value = core::service::clean_var(env, name);
        if (!value) return;
        if (const auto place = place_of_address(*value))
            lines.push_back(fmt::format("{} points {} at {}", name, what, *place));
        else
            lines.push_back(fmt::format("{} is set, but to no http or https address: velto does not take it", name));
    };
    const auto folder = [&](std::string_view name, std::string_view what) {
        if (const auto value = core::service::clean_var(env, name))
            lines.push_back(fmt::format("{} points {} at {}", name, what, core::service::quoted(*value)));
    };
    if (const auto value = core::service::clean_var(env, "VELTO_ENV"))
        lines.push_back(fmt::format("VELTO_ENV {} gives the {} environment's addresses", core::service::quoted(*value),
                                    core::service::name(core::service::environment(env))));
    address("VELTO_API_BASE_URL", "every service call");
    address("VELTO_WEB_URL", "the web window (its pages get the web application's commands)");
    if (core::recorder_setup::is_test_build())
        address(core::recorder_setup::kTestApiBaseUrl, "the recorder set-up's test server");
    if (platform::development_starts_built()) {
        address("VELTO_LOCAL_MODEL_URL", "the local model server");
        folder("VELTO_SIM_RECORDERS", "the simulated recorders' folder");
    }
    if (env.get("VELTO_LOCAL_SCREENS") == "1")
        lines.push_back("VELTO_LOCAL_SCREENS 1 takes the screens pack from the local location");
    folder("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "the web runtime");
    folder("WEBVIEW2_USER_DATA_FOLDER", "the web runtime's profile (velto names its own for each window)");
    if (const auto value = core::service::clean_var(env, "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
        lines.push_back(fmt::format("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS gives the web runtime {}",
                                    core::service::quoted(*value)));
    // curl sends every service call through these, but for the machine itself.
    for (const std::string_view name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        const auto value = core::service::clean_var(env, name);
        if (!value) continue;
        if (const auto place = place_of_proxy(*value))
            lines.push_back(fmt::format("{} sends velto's calls through the proxy {}", name, *place));
        else
            lines.push_back(fmt::format("{} is set, but names no proxy host", name));
    }
    for (const std::string_view name : {"NO_PROXY", "no_proxy"})
        if (const auto value = core::service::clean_var(env, name))
            lines.push_back(fmt::format("{} sends no proxy the calls to {}", name, core::service::quoted(*value)));
    return lines;
}

std::vector<std::string> dropped_variable_lines(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& name : names) {
        std::string why;
        if (name == "SSLKEYLOGFILE")
            why = "before any library started, so that no TLS secret of its calls goes to a file";
        else if (name == "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")
            why = "before the web runtime started: this velto gives its web runtime no switches from the environment";
        else if (name == "WEBVIEW2_USER_DATA_FOLDER")
            why = "before the web runtime started: the web runtime keeps velto's own profile folder";
        else
            why = "while it loaded";
        lines.push_back(fmt::format("{} was set; velto took it out of its environment {}", name, why));
    }
    return lines;
}

void log_places_from_environment(const platform::Environment& env) {
    for (const auto& line : dropped_variable_lines(platform::dropped_environment_variables()))
        core::base::log_info(kTarget, "start: {}", line);
    for (const auto& line : places_from_environment(env)) core::base::log_info(kTarget, "start: {}", line);
}

}  // namespace velto::app::setup
