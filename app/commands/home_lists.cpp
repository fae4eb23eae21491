#include "app/commands/home_lists.h"

#include "core/base/log.h"
#include "core/service/records.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";

}  // namespace

std::expected<nlohmann::ordered_json, std::string> account_languages(const session::Session& session,
                                                                     const core::service::ApiClient& api,
                                                                     std::string_view owner_id) {
    const auto user = session.signed_in_user();
    if (!user) return nlohmann::ordered_json::array();
    if (user->id != owner_id) return std::unexpected(std::string(kLanguagesUnread));
    const auto token = session.token_for_user(user->id);
    if (!token) return nlohmann::ordered_json::array();
    auto codes = api.transcription_languages(*token);
    if (!codes) return std::unexpected(std::string(kLanguagesUnread));
    return nlohmann::ordered_json(std::move(*codes));
}

std::expected<nlohmann::ordered_json, std::string> meeting_workspaces(const session::Session& session,
                                                                      const core::service::ApiClient& api) {
    const auto user = session.signed_in_user();
    if (!user) return std::unexpected(std::string("signed out"));
    auto options = nlohmann::ordered_json::array();
    const auto token = session.token_for_user(user->id);
    if (!token) return nlohmann::ordered_json{{"options", options}};
    auto me = api.me(*token);
    if (!me) {
        core::base::log_warn(kTarget, "workspaces for the meeting card: {}", me.error().display());
        return std::unexpected(std::string(kWorkspacesUnread));
    }
    // An entry of the list names its workspace by `workspaceId`; one without it cannot take a meeting.
    for (const auto& entry : me->organisations) {
        if (!entry.workspaceId) continue;
        options.push_back(nlohmann::ordered_json{{"id", *entry.workspaceId}, {"name", entry.name.value_or("")}});
    }
    return nlohmann::ordered_json{{"options", options}};
}

nlohmann::ordered_json list_microphones(core::base::Runtime& runtime,
                                        std::shared_ptr<speech::capture::MicrophoneChoice> microphones) {
    if (!microphones) return nlohmann::ordered_json::array();
    try {
        auto names = runtime.spawn_blocking([microphones] { return microphones->input_device_names(); }).get();
        return nlohmann::ordered_json(std::move(names));
    } catch (const std::exception& e) {
        core::base::log_warn(kTarget, "microphone list: {}", e.what());
        return nlohmann::ordered_json::array();
    }
}

nlohmann::ordered_json live_words() { return {{"line", "notYet"}, {"plan", nullptr}, {"plansPath", nullptr}}; }

}  // namespace velto::app::commands
