#include "app/lifecycle/start_logging.h"

#include "core/base/log_file.h"
#include "core/service/config.h"
#include "core/store/data_folder.h"

namespace velto::app::lifecycle {

std::optional<std::filesystem::path> log_folder(const platform::Environment& env) {
    auto local = core::store::local_data_folder(env);
    if (!local) return std::nullopt;
    // Read before the logger exists: a warning about a bad value goes nowhere now and is logged
    // when the set-up step reads the values again.
    const auto api = core::service::api_base_url(core::service::environment(env), env);
    if (auto sub = core::store::server_folder(api)) return *local / *sub;
    return *local;
}

bool start_logging(const platform::Environment& env) { return core::base::install_logger(log_folder(env)); }

}  // namespace velto::app::lifecycle
