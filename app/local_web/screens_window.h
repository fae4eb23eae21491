#pragma once
// The screens window "velto-local": the person's interface from the local origin, opened, moved to
// a page or raised by every place that shows the interface. When this run does not use the local
// screens, the same call opens the signed-in web window instead, so callers never choose.
//
// Openings run as tasks of the run time; of concurrent ones only the first builds or moves the
// window (a compare-and-set flag), the others raise it. Failures go to the log, the crash reporter
// and a notice, never to the caller.
#include <atomic>
#include <optional>
#include <string>

#include "platform/app_shell.h"

namespace velto::app::local_web {

inline constexpr double kScreensWidth = 1280, kScreensHeight = 840;
inline constexpr double kScreensMinWidth = 800, kScreensMinHeight = 480;

// Opens the interface at the in-app page path (any other path counts as none), as a task.
void open_screens_window(platform::App& app, const std::optional<std::string>& path);
// The same opening on the calling task; the path is already an in-app page path or none.
void open_screens_now(platform::App& app, const std::optional<std::string>& path);

// True while one opening builds or moves the window.
std::atomic<bool>& screens_window_opening();

}  // namespace velto::app::local_web
