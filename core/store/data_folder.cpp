/*
 * Chooses the folder a run keeps its files in and remembers where the browser profile goes. The
 * API server's and web application's addresses become a folder name, which resolve joins to the
 * local data folder. The profile path is process-wide state under a mutex: resolve sets it and
 * webview_folder reads it, so resolve has to run first.
 */
#include "core/store/data_folder.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "platform/file.h"
#include "platform/known_folders.h"

namespace velto::core::store {
namespace {

struct WebviewFolder {
    std::mutex mu;
    std::optional<std::filesystem::path> folder;
};

// Allocated once and not deleted, so the mutex is still usable by code that runs during static
// destruction.
WebviewFolder& webview_state() {
    static WebviewFolder* s = new WebviewFolder();
    return *s;
}

// Gives one output byte per character, so the 64-character cap also bounds the bytes. "[::1]"
// becomes "___1_", and "Bücher" in UTF-8 becomes "b_cher".
std::string sanitise_host(std::string_view host) {
    std::string out;
    // Character by character: a multi-byte character counts as one and becomes one "_".
    std::size_t chars = 0;
    for (std::size_t i = 0; i < host.size() && chars < 64; ++chars) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c >= 0x80) {
            // The lead byte gives the sequence's length. A stray continuation byte counts as one,
            // so the loop moves on in any case; a sequence cut short carries i past the end, which
            // stops it.
            std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            out.push_back('_');
            i += len;
            continue;
        }
        c = static_cast<unsigned char>(base::ascii_lower(static_cast<char>(c)));
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        out.push_back(keep ? static_cast<char>(c) : '_');
        ++i;
    }
    return out;
}

// "<scheme>-<host>-<port>" of an address, as a folder's name.
std::string place_name(boost::urls::url_view address) {
    const std::string scheme = base::ascii_lower(address.scheme());
    // The host as text: a name as written (percent-decoded), an IP address in its usual form.
    std::string host = address.has_authority() ? std::string(address.host()) : std::string();
    return fmt::format("{}-{}-{}", scheme, host.empty() ? "no-host" : sanitise_host(host),
                       base::effective_port(address));
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_data_folder(const platform::Environment& env) {
    auto base = platform::local_app_data(env);
    if (!base) return std::unexpected(base.error());
    return *base / std::string(kAppIdentifier);
}

std::optional<std::filesystem::path> server_folder(boost::urls::url_view api_base, boost::urls::url_view web) {
    const bool own_web = core::service::is_servers_own_web(api_base, web);
    // Both tests must hold: the compiled-in server shown with another web application still gets a
    // folder of its own.
    if (own_web && core::service::uses_default_server(api_base)) return std::nullopt;
    std::string name = place_name(api_base);
    // For example "https-api.example.org-443+web-http-localhost-3000". A "+" in a host has become
    // "_", so it cannot be mistaken for this joint.
    if (!own_web) name += "+web-" + place_name(web);
    return std::filesystem::path("other-server") / name;
}

std::optional<std::filesystem::path> server_folder(boost::urls::url_view api_base) {
    return server_folder(api_base, core::service::compiled_web_url(core::service::Environment::Prod));
}

std::optional<std::filesystem::path> server_folder(const platform::Environment& env) {
    const auto environment = core::service::environment(env);
    return server_folder(core::service::api_base_url(environment, env), core::service::web_url(environment, env));
}

std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& local_data,
                                                          boost::urls::url_view api_base, boost::urls::url_view web) {
    auto sub = server_folder(api_base, web);
    // Returns before the profile path is touched, so webview_folder has nothing to give unless
    // another call set it.
    if (!sub) return local_data;
    const std::filesystem::path folder = local_data / *sub;
    if (std::equal(folder.begin(), folder.end(), local_data.begin(), local_data.end())) return folder;
    std::error_code ec;
    // The folder is made before the profile path is recorded; on failure no path into a missing
    // folder is left behind.
    ec = platform::create_folders(folder);
    if (ec)
        return std::unexpected(
            fmt::format("The data folder {} could not be created: {}.", folder.string(), ec.message()));
    {
        auto& state = webview_state();
        std::lock_guard lk(state.mu);
        // The first call wins. If a later call resolves a different server, it returns that
        // server's folder, but the profile path stays with the first.
        if (!state.folder) state.folder = folder / "EBWebView";
    }
    // The two log lines are independent: a run with another server and a foreign web application
    // writes both.
    if (!core::service::uses_default_server(api_base))
        velto::core::base::log_info(
            "velto_windows_lib::data_folder",
            "local data: this run talks to another server than velto's and keeps its own folder");
    if (!core::service::is_servers_own_web(api_base, web))
        velto::core::base::log_info("velto_windows_lib::data_folder",
                                    "local data: this run shows another web application than its server's ({}) and "
                                    "keeps its own folder",
                                    core::base::url_origin(web));
    return folder;
}

std::optional<std::filesystem::path> webview_folder() {
    auto& state = webview_state();
    std::lock_guard lk(state.mu);
    return state.folder;
}

namespace detail {
// Lets the next resolve record a profile path again, which it otherwise does once per process.
void reset_webview_folder() {
    auto& state = webview_state();
    std::lock_guard lk(state.mu);
    state.folder.reset();
}
}  // namespace detail

}  // namespace velto::core::store
