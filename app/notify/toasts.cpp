/*
 * Builds toast documents and shows them in a group formed from the caller's text. The three public
 * show functions differ in the document and in whether the group is required, and all end in show,
 * which calls the platform. toast_identity settles whom a toast comes from, and own_identity
 * registers the program's own identity on first need. Code that removes toasts has to use the same
 * identity and group.
 */
#include "app/notify/toasts.h"

#include <mutex>

#include "core/base/log.h"
#include "core/store/data_folder.h"

namespace velto::app::notify {
namespace {

// The program's own identity once registered for this user; none when that failed.
const std::optional<std::string>& own_identity() {
    static std::optional<std::string> identity;
    static std::once_flag once;
    // Callers arriving together wait for the one registration, so the reference is handed out only
    // after the value is settled. A failure lasts as well: the identity stays empty and the
    // process does not try again.
    std::call_once(once, [] {
        if (auto registered = platform::register_toast_identity(core::store::kAppIdentifier, "velto"))
            identity = std::string(core::store::kAppIdentifier);
        else
            core::base::log_warn(kToastLogTarget, "notifications: velto's own identity could not be registered: {}",
                                 registered.error().text);
    });
    return identity;
}

std::expected<void, std::string> show(std::optional<std::string_view> identity, std::string_view group_text,
                                      std::string xml, platform::GroupRequired required) {
    auto shown = platform::show_toast_document(
        {toast_identity(identity), platform::group_for(group_text), std::move(xml), required});
    if (!shown) return std::unexpected(shown.error());
    // The toast was shown even if its group or expiry failed, so these are only logged and the
    // call succeeds; an error would make show_note_alert send a second, plain alert.
    if (shown->group_failure)
        core::base::log_warn(kToastLogTarget, "notification: no group: {}", *shown->group_failure);
    if (shown->expiry_failure)
        core::base::log_warn(kToastLogTarget, "notification: no expiry: {}", *shown->expiry_failure);
    return {};
}

}  // namespace

std::string toast_identity(std::optional<std::string_view> given) {
    // A given identity returns before own_identity is reached and so causes no registration.
    if (given) return std::string(*given);
    if (const auto& own = own_identity()) return *own;
    return std::string(platform::kFallbackToastIdentity);
}

std::expected<void, std::string> show_toast(std::optional<std::string_view> identity, std::string_view group_text,
                                            std::string_view title, std::string_view body) {
    // A text such as "--" has no letter or digit and falls into the common group "velto". It is
    // refused, since a notice there could not be removed for one person alone.
    if (platform::group_for(group_text) == "velto") return std::unexpected(std::string(platform::kNoGroupOfTheirOwn));
    return show(identity, group_text, platform::plain_toast_xml(title, body), platform::GroupRequired::Yes);
}

std::expected<void, std::string> show_action_toast(std::optional<std::string_view> identity,
                                                   std::string_view group_text, std::string_view title,
                                                   std::string_view body, std::string_view launch,
                                                   std::span<const platform::ToastAction> buttons) {
    // The question matters more than its group: it is shown even where the group cannot be set.
    return show(identity, group_text, platform::action_toast_xml(title, body, launch, buttons),
                platform::GroupRequired::No);
}

std::expected<void, std::string> show_protocol_toast(std::optional<std::string_view> identity,
                                                     std::string_view group_text, std::string_view title,
                                                     std::string_view body, std::string_view button,
                                                     std::string_view launch) {
    return show(identity, group_text, platform::protocol_toast_xml(title, body, button, launch),
                platform::GroupRequired::No);
}

platform::NotifyPermission notification_setting(std::optional<std::string_view> identity) {
    // No identity is not replaced by the program's own here; a caller that means that one passes
    // the result of toast_identity, as the notifications row does.
    if (!identity) return platform::NotifyPermission::Unknown;
    auto permission = platform::notify_permission(*identity);
    if (permission) return *permission;
    core::base::log_warn(kToastLogTarget, "notifications: Windows did not say whether velto may notify: {}",
                         permission.error());
    return platform::NotifyPermission::Unknown;
}

}  // namespace velto::app::notify
