// scripts/run as a test starts it: with the programs this build made, used as they are, against
// the development service it starts, and velto quit at the end of the test whatever happened.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test {

// The home's environment for scripts/run: no service of the test's own, the build's programs.
inline std::map<std::string, std::string> scripts_run_env(const VeltoHome& home) {
    auto env = home.env;
    env.erase("VELTO_API_BASE_URL");
    env.erase("VELTO_ENV");
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost";
    env["VELTO_RUN_BUILD_DIR"] = VELTO_BINARY_DIR;
    env["VELTO_RUN_NO_BUILD"] = "1";
    env["VELTO_DEV_SPEECH_MODEL"] = "";
    // Each test's service starts from nothing: the build's folder holds the world of earlier tests.
    env["VELTO_DEV_SERVICE_FRESH"] = "1";
    return env;
}

// Quits the velto of a scripts/run (and so the run, which stops its service after it) when the test
// ends, unless it ended already: its ports are free for the next test.
struct QuitRunAtEnd {
    DevShellClient& shell;
    ChildProcess& run;
    ~QuitRunAtEnd() {
        if (run.wait(std::chrono::milliseconds(0))) return;
        shell.control("POST", "/shell/exit-request", R"({"code": 0})");
        (void)run.wait(std::chrono::seconds(30));
    }
};

}  // namespace velto::test
