#pragma once
// Desktop notices with buttons ("toasts"): their three documents, the escaping of every text put into
// one, the group that ties a person's notices together, the identity under which they are shown and
// whether the system lets this program notify at all. Buttons and the notice itself open deep links,
// which reach the running program as a second start.
//
// On Windows a toast is shown through the system's toast notifier; on Linux a shown toast is only
// recorded, and the dev shell lists it. Each call is synchronous and keeps nothing but the record of
// shown toasts (its own lock); callable from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace velto::platform {

// One button: its label and the deep link it opens.
struct ToastAction {
    std::string label;
    std::string arguments;
    bool operator==(const ToastAction&) const = default;
};

enum class NotifyPermission : std::uint8_t {
    Allowed = 0,
    SwitchedOff = 1,  // by the person, for this program or for every notice
    Blocked = 2,      // by group policy or by the program's manifest
    Unknown = 3,
};

// The identity that Windows shows a notice under when the program has none of its own.
inline constexpr std::string_view kFallbackToastIdentity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";
// A question carries at most this many buttons; further ones are dropped.
inline constexpr std::size_t kMaxToastButtons = 5;
// A plain notice whose group would be the bare product word is refused with this text.
inline constexpr std::string_view kNoGroupOfTheirOwn = "no group of their own";

// The five XML special characters as their entities, the control characters XML does not allow
// (all but tab, line feed and carriage return) left out; everything else unchanged.
std::string xml_escape(std::string_view text);
// "v" and the first 15 ASCII letters and digits of the text, or "velto" when it has none.
std::string group_for(std::optional<std::string_view> text);

// The three documents; every text is escaped here.
std::string plain_toast_xml(std::string_view title, std::string_view body);
std::string action_toast_xml(std::string_view title, std::string_view body, std::string_view launch,
                             std::span<const ToastAction> buttons);
std::string protocol_toast_xml(std::string_view title, std::string_view body, std::string_view button,
                               std::string_view launch);

// A notice to show: the document under an identity, in a group. A notice whose group is required is
// not shown when the group cannot be set.
enum class GroupRequired : bool { No, Yes };
struct ToastDocument {
    std::string identity;
    std::string group;
    std::string xml;
    GroupRequired group_required = GroupRequired::No;
    bool operator==(const ToastDocument&) const = default;
};

// What showing a notice met on the way without failing: the group or the expiry could not be set.
struct ToastShown {
    std::optional<std::string> group_failure;
    std::optional<std::string> expiry_failure;
};
// Shows the notice, expiring 12 hours from now; the error is the system's text.
std::expected<ToastShown, std::string> show_toast_document(const ToastDocument& toast);

// Removes every notice of the identity in the group from the notification centre; the error is the
// system's text.
std::expected<void, std::string> remove_toast_group(std::string_view identity, std::string_view group);

// Whether the system lets the identity notify; the error is the system's text when it did not say.
std::expected<NotifyPermission, std::string> notify_permission(std::string_view identity);

// Registers the identity for this user with its display name, so that notices show under the
// program's own name rather than the fallback one, and makes it this process's identity.
std::expected<void, OsError> register_toast_identity(std::string_view identity, std::string_view display_name);

namespace detail {
// While set, every notice is refused with this text, as a system that refuses them would (the tests'
// stand-in for blocked notifications); none shows them again.
void refuse_toasts(std::optional<std::string> why);
std::optional<std::string> toast_refusal();
}  // namespace detail

// The notices shown so far in this process and not removed since (Linux only records them; Windows
// keeps none).
std::vector<ToastDocument> shown_toasts();

}  // namespace velto::platform
