#pragma once
// Per-user folders. On Windows the local application data folder is a known folder; here it maps
// to LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share.
#include <expected>
#include <filesystem>
#include <string>

#include "platform/environment.h"

namespace velto::platform {

std::expected<std::filesystem::path, std::string> local_app_data(const Environment& env = system_environment());

// The per-user runtime folder for sockets and locks ($XDG_RUNTIME_DIR, else a 0700 folder under /tmp).
std::expected<std::filesystem::path, std::string> runtime_dir(const Environment& env = system_environment());

// The person's Downloads folder. On Windows the known folder; here $XDG_DOWNLOAD_DIR when set,
// else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_folder(const Environment& env = system_environment());

// The folder of the running program's file, where the files shipped with it are found.
std::expected<std::filesystem::path, std::string> resource_folder();

}  // namespace velto::platform
