#pragma once
// The names of the single-instance lock and pipe for a folder, for tests that play a hostile or
// broken peer. No locks, no waits.
#include <filesystem>
#include <string>

namespace velto::platform::detail {

// "\\.\pipe\velto-<folder tag>-<user SID>-<session>"; empty when this user's SID cannot be read.
std::wstring instance_pipe_name(const std::filesystem::path& folder);

}  // namespace velto::platform::detail
