#include "app/lifecycle/start_logging.h"

#include "core/base/log_file.h"
#include "core/store/data_folder.h"

namespace velto::app::lifecycle {

std::optional<std::filesystem::path> log_folder(const platform::Environment& env) {
    auto local = core::store::local_data_folder(env);
    if (!local) return std::nullopt;
    // Read before the logger exists: a warning about a bad value goes nowhere now and is logged
    // when the set-up step reads the values again.
    if (auto sub = core::store::server_folder(env)) return *local / *sub;
    return *local;
}

std::filesystem::path webview_profile_folder(const platform::Environment& env) {
    const auto folder = log_folder(env);
    return folder ? *folder / "EBWebView" : std::filesystem::path();
}

bool start_logging(const platform::Environment& env) { return core::base::install_logger(log_folder(env)); }

}  // namespace velto::app::lifecycle
