/*
 * Answers the interface's requests to read or change the notifications switch, and opens the
 * system's settings page. The shorter route asks for the permission and hands it to the longer
 * one, which works on the shared settings record under its lock. A change is parsed, checked
 * against the permission, saved and only then put in the shared record.
 */
#include "app/notify/notifications_row.h"

#include <fmt/format.h>

#include "app/notify/toasts.h"
#include "app/state/app_state.h"
#include "core/base/log.h"
#include "core/base/record.h"
#include "core/settings/settings_file.h"

namespace velto::app::notify::notifications_row {
namespace {

// The body of a change; fields it does not name are ignored.
struct Change {
    // The key is required, so this default never stands in for a missing one: such a body does not
    // parse and is answered with 400.
    bool on = false;
    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() { return std::make_tuple(core::base::required("on", &Change::on)); }
};

core::bridge::BridgeReply empty(std::uint16_t status) {
    core::bridge::BridgeReply reply;
    reply.status = status;
    return reply;
}

core::bridge::BridgeReply row_answer(std::uint16_t status, bool on, platform::NotifyPermission permission) {
    // Doubled braces are fmt's way of writing single ones: true and Allowed give
    // {"on":true,"system":"allowed"}. The word needs no JSON escaping, as system_word returns one
    // of four fixed words.
    auto reply = core::bridge::json_answer(fmt::format(R"({{"on":{},"system":"{}"}})", on, system_word(permission)));
    reply.status = status;
    return reply;
}

}  // namespace

std::string_view system_word(platform::NotifyPermission permission) {
    switch (permission) {
        case platform::NotifyPermission::Allowed: return "allowed";
        case platform::NotifyPermission::SwitchedOff: return "off";
        case platform::NotifyPermission::Blocked: return "policy";
        case platform::NotifyPermission::Unknown: break;
    }
    return "unknown";
}

core::bridge::BridgeReply route(platform::App& app, std::string_view method, const std::optional<std::string>& body) {
    return route(app, method, body, notification_setting(toast_identity(std::nullopt)));
}

core::bridge::BridgeReply route(platform::App& app, std::string_view method, const std::optional<std::string>& body,
                                platform::NotifyPermission permission) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->settings) return empty(500);
    auto& shared = *state->settings;
    // Every method other than POST is answered as a read.
    if (method != "POST") {
        std::lock_guard lk(shared.lock);
        return row_answer(200, shared.record.notificationsOn, permission);
    }
    if (!body) return empty(400);
    const auto change = core::base::from_text<Change>(*body);
    if (!change) return empty(400);
    std::lock_guard lk(shared.lock);
    // Only switching on can be refused; switching off passes whatever the permission, and Unknown
    // does not block. The 409 carries the stored value, which has not changed.
    if (change->on &&
        (permission == platform::NotifyPermission::SwitchedOff || permission == platform::NotifyPermission::Blocked))
        return row_answer(409, shared.record.notificationsOn, permission);
    // The change is made on a copy, so a failed save leaves the shared record as it was.
    auto copy = shared.record;
    copy.notificationsOn = change->on;
    if (auto saved = core::settings::save(copy, shared.path, core::settings::SaveHint{&shared.record, {}}); !saved) {
        core::base::log_warn(kRowLogTarget, "settings: {}", saved.error().text());
        return empty(500);
    }
    shared.record = std::move(copy);
    return row_answer(200, shared.record.notificationsOn, permission);
}

core::bridge::BridgeReply open_settings(platform::App& app) {
    if (auto opened = app.open_url(kNotificationSettingsPage); !opened) {
        core::base::log_warn(kRowLogTarget, "notification settings not opened: {}", opened.error());
        return empty(500);
    }
    return empty(204);
}

}  // namespace velto::app::notify::notifications_row
