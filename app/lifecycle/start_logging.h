#pragma once
// The first steps of a run: the log folder from the environment and the process's logger in it.
#include <filesystem>
#include <optional>

#include "platform/environment.h"

namespace velto::app::lifecycle {

// The log folder: the local data folder, and inside it the server's own folder when this run talks
// to another API server. Nothing when the local application data folder is unknown.
std::optional<std::filesystem::path> log_folder(const platform::Environment& env);

// The browser profile of every webview of the run: "EBWebView" in the data folder (the log
// folder above), as the set-up step's data folder holds it; empty when that folder is unknown.
std::filesystem::path webview_profile_folder(const platform::Environment& env);

// Installs the logger into the log folder (standard error when there is none or it cannot be
// opened; nothing is reported). Returns whether the log file is in use.
bool start_logging(const platform::Environment& env);

}  // namespace velto::app::lifecycle
