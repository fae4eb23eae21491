// Helper for the panic hook's tests: installs the logger into the folder given, installs the hook,
// then crashes in the way the first argument names.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/lifecycle/panic_hook.h"
#include "core/base/log_file.h"
#include "core/base/panic.h"
#include "platform/process.h"

using namespace velto;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode != "no-logger") core::base::install_logger(std::filesystem::path(argv[2]));
    app::lifecycle::install_panic_hook();

    if (mode == "literal-named") {
        std::thread t([] {
            platform::set_thread_name("speech-engine");
            try {
                core::base::panic("engine state is broken");
            } catch (const core::base::Panic&) {
                std::fputs("caught the panic\n", stderr);
            }
        });
        t.join();
        return 0;
    }
    if (mode == "formatted-unnamed") {
        std::thread t([] { core::base::panic_with("token abc123 was refused"); });
        t.join();
    }
    if (mode == "uncaught-main") throw std::runtime_error("secret value 42");
    if (mode == "terminate-main" || mode == "no-logger") std::terminate();
    return 3;
}
