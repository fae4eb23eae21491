#pragma once
// Every loopback HTTP server of the program and its tools binds its port for itself alone: a
// second server on the same address and port fails to bind instead of sharing the port (and
// splitting the requests) with the first. cpp-httplib's default sets SO_REUSEPORT on Linux; this
// replaces it with SO_REUSEADDR (a restart may bind a port whose old connections wait out their
// close, but never one somebody listens on) and, on Windows, with SO_EXCLUSIVEADDRUSE.
// Call before binding. No locks.
#include <httplib.h>

namespace velto::platform {

inline void bind_exclusively(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
    });
}

}  // namespace velto::platform
