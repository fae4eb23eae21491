#include "app/local_web/screens_start.h"

#include "app/local_web/builtin_pack.h"
#include "app/state/app_state.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/screens/installed.h"
#include "platform/resources.h"

// A build names the local screens location through VELTO_LOCAL_SCREENS_LOCATION (the test build
// does; a shipped build does not).
#ifndef VELTO_LOCAL_SCREENS_LOCATION
#define VELTO_LOCAL_SCREENS_LOCATION ""
#endif

namespace velto::app::local_web {
namespace {

constexpr std::string_view kTarget = "local_web";
constexpr std::string_view kLocation = VELTO_LOCAL_SCREENS_LOCATION;

}  // namespace

std::optional<std::string_view> local_screens_location() {
    if (kLocation.empty()) return std::nullopt;
    return kLocation;
}

bool local_screens_wanted(const state::AppState& state, const platform::Environment& env) {
    if (!local_screens_location()) return false;
    if (state.settings) {
        std::lock_guard lk(state.settings->lock);
        if (state.settings->record.localScreens) return true;
    }
    return env.get("VELTO_LOCAL_SCREENS") == "1";
}

std::shared_ptr<core::screens::ScreensIndex> load_screens_index(const std::filesystem::path& data_folder,
                                                                std::string_view public_key) {
    namespace screens = core::screens;
    const auto builtin = screens::index_summary(builtin_index_text());
    const std::uint64_t app_version = builtin ? builtin->pack_version : 0;
    if (auto installed = screens::find_installed(data_folder / "screens", public_key, app_version)) {
        auto index = screens::ScreensIndex::build(installed->index_text, installed->pack);
        if (index) {
            core::base::log_info(kTarget, "web screens: installed pack {} (the app has {})", installed->version,
                                 app_version);
            screens::note_served_version(installed->version);
            return std::make_shared<screens::ScreensIndex>(std::move(*index));
        }
        core::base::log_warn(kTarget, "web screens: installed pack unusable: {}", index.error().display());
    }
    screens::note_served_version(app_version);
    const auto pack = platform::resolve_resource(kBuiltInPackResource);
    if (!pack) core::base::log_warn(kTarget, "web screens: {}", pack.error());
    auto index = screens::ScreensIndex::build(builtin_index_text(), pack.value_or(std::filesystem::path()));
    if (!index) core::base::panic("web screens index");
    return std::make_shared<screens::ScreensIndex>(std::move(*index));
}

}  // namespace velto::app::local_web
