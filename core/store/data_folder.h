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

// Nothing for the compiled-in server; else "other-server/<scheme>-<host>-<port>" (host lower-cased,
// characters other than a-z 0-9 - . become "_", at most 64 characters; "no-host" without one; the
// scheme's default port when none is given, else 0).
std::optional<std::filesystem::path> server_folder(boost::urls::url_view api_base);

// The data folder for this API server. For another server the folder is created, the web profile
// folder is set (once per run) and a line says so; the local data folder itself is neither
// created nor checked here.
std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& local_data,
                                                          boost::urls::url_view api_base);

// The web profile folder set by resolve for another server; nothing otherwise.
std::optional<std::filesystem::path> webview_folder();

// Test-only: not part of the interface.
namespace detail {
// Forgets the web profile folder of this run.
void reset_webview_folder();
}  // namespace detail

}  // namespace velto::core::store
