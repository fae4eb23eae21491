// velto_dev_service [--port N] [--web-port N] [--folder PATH] [--velto PATH] [--fresh]: the development
// service (dev_service.h) on 127.0.0.1 at port N (4000, velto's compiled-in development origin,
// when not given; 0: a free one) and its web application at the web port (3000, velto's compiled-in
// development web origin, when not given; a free one when --port is 0), until SIGINT or SIGTERM.
// Uploaded audio is kept below --folder (a temporary folder, removed at the end, when not given), and
// with a port given (not 0) the service's world too, in world-<port>.json there, from run to run;
// --fresh starts that world from nothing (once both ports are its own).
// With --velto, a finished sign-in is handed to that program as the system hands a deep link.
// VELTO_DEV_SPEECH_MODEL names a whisper.cpp model file to transcribe with. Once it listens it
// prints "velto web application: <address>", "velto development service's own token: <token>"
// (for its requests list and a developer's session), "velto development service's crash intake:
// <DSN>" (the address a crash reporter sends its reports to, with their key) and then "velto
// development service: <address>".
// What it writes is the person's alone (umask 077).
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "dev_service/dev_service.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "velto_dev_service: %s\nusage: velto_dev_service [--port N] [--web-port N] [--folder PATH] "
                 "[--velto PATH] [--fresh]\n",
                 why);
    return 2;
}

std::optional<int> port_number(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(077);
    velto::dev_service::DevServiceOptions options;
    options.port = 4000;
    std::optional<int> web_port;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fresh") {
            fresh = true;
            continue;
        }
        if (i + 1 >= argc) return usage(("a value is missing after " + arg).c_str());
        if (arg == "--port" || arg == "--web-port") {
            const auto port = port_number(argv[++i]);
            if (!port) return usage("the port is not a number from 0 to 65535");
            (arg == "--port" ? options.port : web_port.emplace()) = *port;
        } else if (arg == "--folder") {
            options.folder = argv[++i];
        } else if (arg == "--velto") {
            options.velto = argv[++i];
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    options.web_port = web_port.value_or(options.port == 0 ? 0 : 3000);
    // A service on a port of its own keeps its world in its folder from one run to the next; one on
    // a free port is a new service each time.
    if (options.folder && options.port != 0) {
        options.world_file = *options.folder / ("world-" + std::to_string(options.port) + ".json");
        options.fresh_world = fresh;
    }
    if (const char* sim = std::getenv("VELTO_SIM_RECORDERS"); sim && *sim) options.sim_recorders = sim;
    if (const char* model = std::getenv("VELTO_DEV_SPEECH_MODEL"); model && *model) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(model, ec)) {
            std::fprintf(stderr, "velto_dev_service: VELTO_DEV_SPEECH_MODEL=%s is not a file\n", model);
            return 2;
        }
        options.speech_model = model;
    }
    // The signals are waited for here, not handled.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        velto::dev_service::DevService service(options);
        std::printf("velto web application: %s/\n", service.web_base_url().c_str());
        std::printf("velto development service's own token: %s\n", service.own_token().c_str());
        std::printf("velto development service's crash intake: %s\n", service.crash_dsn().c_str());
        std::printf("velto development service: %s/ (%s)\n", service.base_url().c_str(),
                    options.speech_model ? "transcribes with the speech model"
                                         : "no speech model: a take is answered with the words said");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velto_dev_service: %s\n", e.what());
        return 1;
    }
    return 0;
}
