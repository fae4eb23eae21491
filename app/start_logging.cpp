#include "app/start_logging.h"

#include "core/config.h"
#include "core/data_folder.h"
#include "core/log_file.h"

namespace velto::app {

std::optional<std::filesystem::path> log_folder(const platform::Environment& env) {
    auto local = core::data_folder::local_data_folder(env);
    if (!local) return std::nullopt;
    // Read before the logger exists: a warning about a bad value goes nowhere now and is logged
    // when the set-up step reads the values again.
    const auto api = core::config::api_base_url(core::config::environment(env), env);
    if (auto sub = core::data_folder::server_folder(api)) return *local / *sub;
    return *local;
}

bool start_logging(const platform::Environment& env) { return log::install_logger(log_folder(env)); }

}  // namespace velto::app
