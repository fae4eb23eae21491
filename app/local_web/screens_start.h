#pragma once
// The screens the local origin serves, chosen once at start: the newest usable pack installed under
// the data folder's "screens" folder, else the pack that comes with the program (its index compiled
// in, its pack file in the resource folder). And whether this run uses the screens window at all.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/screens/screens.h"
#include "platform/environment.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::local_web {

// The configuration's local screens location; none in a build that ships without one.
std::optional<std::string_view> local_screens_location();

// The local screens are in use: the configuration names a location, and the setting localScreens is
// on or VELTO_LOCAL_SCREENS is exactly "1".
bool local_screens_wanted(const state::AppState& state,
                          const platform::Environment& env = platform::system_environment());

// The index this run serves; sets the process-wide pack versions. A compiled-in index that cannot be
// read stops the start ("web screens index").
std::shared_ptr<core::screens::ScreensIndex> load_screens_index(const std::filesystem::path& data_folder,
                                                                std::string_view public_key);

}  // namespace velto::app::local_web
