#pragma once
// What the dev shell asks of the system it runs on, with a Linux form (platform/linux/dev_shell_host.cpp)
// and a Windows form (platform/windows/dev_shell_host.cpp): where its HTTP server listens behind the
// front door, the private file that tells a second start the running copy's address, the working
// folder a second start hands over, and what a stop signal says about the desktop session.
// Short system calls; no locks, no waits.
#include <httplib.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dev_shell/front_door.h"

namespace velto::platform::dev_shell {

// Binds the server where only the front door joins it: on Linux a Unix socket in a new private
// folder, on Windows a free port of 127.0.0.1. The server answers one request per connection.
std::expected<InnerAddress, std::string> bind_inner(httplib::Server& server);
// Removes what `bind_inner` made (the private folder); call once the server has stopped.
void release_inner(const InnerAddress& inner);

// Writes the text to the file under a temporary name and renames it, readable by this user only
// (the folder is the user's own). Nothing when it cannot.
void write_private_file(const std::filesystem::path& path, std::string_view text);

// The working folder this process was started in; empty when it cannot be read.
std::string working_folder();

// A stop signal came: on Linux (SIGTERM, SIGINT) it stands for the end of the desktop session,
// which the quit then follows; Windows answers that question itself.
void note_stop_signal();

}  // namespace velto::platform::dev_shell
