#pragma once
// The notifications row of the interface's settings: two routes of the local origin that the
// bridge answers in the process. "/session/notifications" reads (GET) or changes (POST {"on": bool},
// or [bool]) the setting "notificationsOn" and tells whether Windows lets velto notify at all;
// "/session/notifications/open-settings" opens the system's notification settings.
//
// Threads: any; the permission is asked before the settings lock is taken, and the lock is held from
// the check of a change through its save, so no reader sees a value that is not on disk.
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/requests.h"
#include "platform/app_shell.h"
#include "platform/toast.h"

namespace velto::app::notify::notifications_row {

inline constexpr std::string_view kRowLogTarget = "velto_windows_lib::notifications_row";
inline constexpr std::string_view kNotificationSettingsPage = "ms-settings:notifications";

// "allowed", "off", "policy" or "unknown".
std::string_view system_word(platform::NotifyPermission permission);

// The row's answer to a request of the method (with its body, if any): 200 or 409 with
// {"on": bool, "system": text}, or an empty 400 or 500.
core::bridge::BridgeReply route(platform::App& app, std::string_view method, const std::optional<std::string>& body);
// The same with the permission already asked.
core::bridge::BridgeReply route(platform::App& app, std::string_view method, const std::optional<std::string>& body,
                                platform::NotifyPermission permission);
// 204 when the system's notification settings opened, else an empty 500.
core::bridge::BridgeReply open_settings(platform::App& app);

}  // namespace velto::app::notify::notifications_row
