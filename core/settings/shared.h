#pragma once
// The one live settings record of the run with its lock and the path of its file. Every change locks it,
// changes the record, saves it to the path and keeps the lock until the save has returned; readers take a
// copy under the lock.
#include <filesystem>
#include <mutex>

#include "core/settings/settings.h"

namespace velto::core::settings {

struct SharedSettings {
    std::mutex lock;
    Settings record;
    std::filesystem::path path;
};

}  // namespace velto::core::settings
