#include "platform/toast.h"

#include <mutex>

// Linux shows no toasts: each one is recorded with its document, and the dev shell lists them; a
// removed group leaves the record. The system always lets the program notify; a test may have every
// notice refused.

namespace velto::platform {
namespace {

std::mutex& shown_mutex() {
    static std::mutex mu;
    return mu;
}
std::vector<ToastDocument>& shown() {
    static std::vector<ToastDocument> list;
    return list;
}

std::optional<std::string>& refusal() {
    static std::optional<std::string> why;
    return why;
}

}  // namespace

void detail::refuse_toasts(std::optional<std::string> why) {
    std::lock_guard lock(shown_mutex());
    refusal() = std::move(why);
}

std::optional<std::string> detail::toast_refusal() {
    std::lock_guard lock(shown_mutex());
    return refusal();
}

std::expected<ToastShown, std::string> show_toast_document(const ToastDocument& toast) {
    std::lock_guard lock(shown_mutex());
    if (refusal()) return std::unexpected(*refusal());
    shown().push_back(toast);
    return ToastShown{};
}

std::expected<void, std::string> remove_toast_group(std::string_view identity, std::string_view group) {
    std::lock_guard lock(shown_mutex());
    std::erase_if(shown(), [&](const ToastDocument& t) { return t.identity == identity && t.group == group; });
    return {};
}

std::expected<NotifyPermission, std::string> notify_permission(std::string_view) { return NotifyPermission::Allowed; }

std::expected<void, OsError> register_toast_identity(std::string_view, std::string_view) { return {}; }

std::vector<ToastDocument> shown_toasts() {
    std::lock_guard lock(shown_mutex());
    return shown();
}

}  // namespace velto::platform
