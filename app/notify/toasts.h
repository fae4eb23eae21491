#pragma once
// Showing the notices that carry buttons or must be removable per person: the plain notice, the
// question with buttons and the one-button notice, each in the group of the person it is for, and
// asking whether the system lets the program notify. Notices show under the program's own identity,
// registered for this user on first use; only where that cannot be registered do they fall back to
// the system's generic identity.
//
// No locks of ours; the identity is registered once per process. Each call is synchronous (a few
// system calls) and may run on any thread.
//
// FIXME: nothing in the running program shows these notices yet; the meeting notices and the
// notifications setting will.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/toast.h"

namespace velto::app::notify {

inline constexpr std::string_view kToastLogTarget = "velto_windows_lib::platform::win::toast";

// The identity to show under: the given one, else the program's own, else the fallback.
std::string toast_identity(std::optional<std::string_view> given);

// The plain notice; refused with "no group of their own" when the group text has no letter or digit.
std::expected<void, std::string> show_toast(std::optional<std::string_view> identity, std::string_view group_text,
                                            std::string_view title, std::string_view body);
// The question: the notice opens `launch`, each button (at most five) its own link.
std::expected<void, std::string> show_action_toast(std::optional<std::string_view> identity,
                                                   std::string_view group_text, std::string_view title,
                                                   std::string_view body, std::string_view launch,
                                                   std::span<const platform::ToastAction> buttons);
// One button that opens the same link as the notice.
std::expected<void, std::string> show_protocol_toast(std::optional<std::string_view> identity,
                                                     std::string_view group_text, std::string_view title,
                                                     std::string_view body, std::string_view button,
                                                     std::string_view launch);

// Whether the identity may notify; Unknown without an identity or when the system does not say.
platform::NotifyPermission notification_setting(std::optional<std::string_view> identity);

}  // namespace velto::app::notify
