#pragma once
// The one folder that holds every file the program keeps for the person. A run against another
// API server than the compiled-in one keeps everything in a folder of its own inside it, so that
// sign-ins, stores, settings and the browser profile of different servers never mix.
#include <boost/url/url_view.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace velto::core::store {

// The application identifier: the data folder's name inside the local application data folder.
inline constexpr std::string_view kAppIdentifier = "com.velto.windows";

// The local data folder: the local application data folder joined with the application identifier.
std::expected<std::filesystem::path, std::string> local_data_folder(const platform::Environment& env);

// Nothing for the compiled-in server with its own web application; else "other-server/<name>": the
// API server's "<scheme>-<host>-<port>" (host lower-cased, characters other than a-z 0-9 - . become
// "_", at most 64 characters; "no-host" without one; the scheme's default port when none is given,
// else 0), followed, when the web application is not the API server's own
// (core::service::is_servers_own_web), by "+web-" and the web application's name of the same form.
// A web application of another place never shares the sign-in, stores or browser profile of the
// server's own.
std::optional<std::filesystem::path> server_folder(boost::urls::url_view api_base, boost::urls::url_view web);
// The same for the API server with its own web application.
std::optional<std::filesystem::path> server_folder(boost::urls::url_view api_base);
// The same for the addresses the environment gives this run (VELTO_ENV, VELTO_API_BASE_URL,
// VELTO_WEB_URL).
std::optional<std::filesystem::path> server_folder(const platform::Environment& env);

// The data folder for this API server and web application. For another server (or web
// application) the folder is created, the web profile folder is set (once per run) and a line says
// so; the local data folder itself is neither created nor checked here.
std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& local_data,
                                                          boost::urls::url_view api_base, boost::urls::url_view web);

// The web profile folder set by resolve for another server; nothing otherwise.
std::optional<std::filesystem::path> webview_folder();

// Test-only: not part of the interface.
namespace detail {
// Forgets the web profile folder of this run.
void reset_webview_folder();
}  // namespace detail

}  // namespace velto::core::store
