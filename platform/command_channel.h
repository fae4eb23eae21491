#pragma once
// Where local pages reach the shell's command channel, as their content-security policy names it:
// plain HTTP on the channel's local host name, no port. A shell whose channel lives elsewhere (the
// dev shell's loopback server) puts its own origin in its place when it serves a page.
//
// Constants only: no locks, no time limits.
#include <string_view>

namespace velto::platform {

#ifndef VELTO_IPC_HOST
#define VELTO_IPC_HOST "ipc.localhost"
#endif
inline constexpr std::string_view kCommandChannelOrigin = "http://" VELTO_IPC_HOST;

}  // namespace velto::platform
