#include "app/run.h"

#include "app/panic_hook.h"
#include "app/start_logging.h"
#include "core/config.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace velto::app {

int run(int, char**) {
    const auto& env = platform::system_environment();
    start_logging(env);
    install_panic_hook();
    log::info("velto_windows_lib", "start: velto is starting (process {})", platform::current_pid());

    const auto environment = core::config::environment(env);
    const auto api = core::config::api_base_url(environment, env);
    auto local = core::data_folder::local_data_folder(env);
    if (!local) {
        log::error("velto_windows_lib", "start: {}", local.error());
        return 1;
    }
    auto data = core::data_folder::resolve(*local, api);
    if (!data) {
        log::error("velto_windows_lib", "start: {}", data.error());
        return 1;
    }
    log::info("velto_windows_lib", "start: data folder {} ({} environment)", data->string(),
              core::config::name(environment));
    return 0;
}

}  // namespace velto::app
