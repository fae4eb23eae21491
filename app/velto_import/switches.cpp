#include "app/velto_import/switches.h"

#include <mutex>

#include "app/velto_import/removal.h"
#include "core/base/log.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/service/helpers.h"
#include "core/service/send.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/service_errors.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
constexpr std::string_view kTarget = "velto_windows_lib::velto_import";

struct KnownWorkspaceRecord {
    std::string user_id;
    std::optional<std::string> workspace;
};

std::mutex& known_workspace_lock() {
    static std::mutex mu;
    return mu;
}
KnownWorkspaceRecord& known_workspace_record() {
    static KnownWorkspaceRecord record;
    return record;
}

struct SwitchPerson {
    std::string user_id;
    std::string token;
    std::optional<std::string> workspace;
};

// The common start of the three commands: the window, the switch, the person and the token.
enum class SwitchStop { NotFromThisWindow, NotAvailable, SignedOut };
std::expected<SwitchPerson, SwitchStop> switch_person(const state::AppState& state, const SwitchCall& call) {
    if (call.webview != kHomeLabel && call.webview != kYourVeltoLabel)
        return std::unexpected(SwitchStop::NotFromThisWindow);
    if (!call.import_on) return std::unexpected(SwitchStop::NotAvailable);
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) return std::unexpected(SwitchStop::SignedOut);
    auto token = state.session->token_for_user(user->id);
    if (!token) return std::unexpected(SwitchStop::SignedOut);
    return SwitchPerson{user->id, std::move(*token), known_workspace(user->id)};
}

std::string switch_stop_text(SwitchStop stop) {
    switch (stop) {
        case SwitchStop::NotFromThisWindow: return std::string(kNotFromThisWindow);
        case SwitchStop::NotAvailable: return "not available";
        case SwitchStop::SignedOut: return "signed out";
    }
    return "signed out";
}

std::expected<core::service::AccountPreferences, core::service::ApiError> read_preferences(
    const state::AppState& state, std::string_view token, const std::optional<std::string>& workspace) {
    return state.api->with_workspace_opt(workspace).preferences(token);
}

// PATCH /v1/me/preferences with one boolean member; the answer is the preferences after it.
std::expected<core::service::AccountPreferences, core::service::ApiError> save_switch(const state::AppState& state,
                                                                                      const SwitchPerson& person,
                                                                                      std::string_view member,
                                                                                      bool on) {
    const auto client = state.api->with_workspace_opt(person.workspace);
    auto req = client.request("PATCH", client.url("/v1/me/preferences"), person.token);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body[std::string(member)] = on;
    req.body(body.dump());
    req.header("content-type", "application/json");
    auto answer = client.send_json<core::service::AccountPreferences>(req);
    if (!answer) return answer;
    return core::service::clean_preferences(std::move(*answer));
}

// Clears the flag when the save ends, however it ends.
struct PendingOff {
    std::atomic<bool>* flag = nullptr;
    ~PendingOff() {
        if (flag) flag->store(false);
    }
};

std::filesystem::path answered_path(const state::AppState& state, std::string_view user_id) {
    return vi::import_folder(state.data_folder, user_id) / std::string(vi::kLeavingAnsweredFile);
}

}  // namespace

void learn_known_workspace(std::string user_id, std::optional<std::string> workspace) {
    if (workspace && !core::desktop_signs::is_plain_id(*workspace)) workspace.reset();
    std::lock_guard lk(known_workspace_lock());
    known_workspace_record() = {std::move(user_id), std::move(workspace)};
}

std::optional<std::string> known_workspace(std::string_view user_id) {
    std::lock_guard lk(known_workspace_lock());
    const auto& record = known_workspace_record();
    if (record.user_id != user_id) return std::nullopt;
    return record.workspace;
}

std::atomic<bool>& auto_import_off_pending() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<std::uint64_t>& auto_import_offs() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

std::atomic<bool>& remove_off_pending() {
    static std::atomic<bool> flag{false};
    return flag;
}

AccountSwitch automatic_switch(const state::AppState& state, std::string_view token,
                               const std::optional<std::string>& workspace) {
    auto prefs = read_preferences(state, token, workspace);
    if (!prefs) {
        core::base::log_info(kTarget, "velto import: the automatic import switch was not read ({})",
                             vi::short_reason(prefs.error()));
        return AccountSwitch::NotRead;
    }
    return prefs->veltoAutoImport == false ? AccountSwitch::Off : AccountSwitch::On;
}

AccountSwitch remove_once_saved_switch(const state::AppState& state, std::string_view token,
                                       const std::optional<std::string>& workspace) {
    auto prefs = read_preferences(state, token, workspace);
    if (!prefs) {
        core::base::log_info(kTarget, "velto import: the remove-once-saved switch was not read ({})",
                             vi::short_reason(prefs.error()));
        return AccountSwitch::NotRead;
    }
    if (!prefs->veltoRemoveOnceSaved) return AccountSwitch::NotSet;
    return *prefs->veltoRemoveOnceSaved ? AccountSwitch::On : AccountSwitch::Off;
}

std::expected<nlohmann::ordered_json, std::string> velto_import_automatic(const state::AppState& state,
                                                                          const SwitchCall& call) {
    auto person = switch_person(state, call);
    if (!person && person.error() == SwitchStop::NotFromThisWindow)
        return std::unexpected(std::string(kNotFromThisWindow));
    nlohmann::ordered_json answer = {{"shown", false},
                                     {"on", nullptr},
                                     {"removeOnceSaved", nullptr},
                                     {"removeWaiting", 0},
                                     {"removeAnswered", false}};
    if (!person) return answer;
    const auto automatic = automatic_switch(state, person->token, person->workspace);
    const auto remove = remove_once_saved_switch(state, person->token, person->workspace);
    answer["shown"] = true;
    if (automatic != AccountSwitch::NotRead) answer["on"] = automatic == AccountSwitch::On;
    if (remove != AccountSwitch::NotRead) answer["removeOnceSaved"] = remove != AccountSwitch::Off;
    answer["removeWaiting"] = leaving_count(state, person->user_id);
    answer["removeAnswered"] = vi::read_json_flag(core::store::real_file_ops(), answered_path(state, person->user_id));
    return answer;
}

std::expected<bool, std::string> velto_import_set_automatic(const state::AppState& state, const SwitchCall& call,
                                                            bool on) {
    auto person = switch_person(state, call);
    if (!person) return std::unexpected(switch_stop_text(person.error()));
    std::expected<core::service::AccountPreferences, core::service::ApiError> saved;
    {
        PendingOff pending;
        if (!on) {
            auto_import_offs().fetch_add(1);
            auto_import_off_pending().store(true);
            pending.flag = &auto_import_off_pending();
        }
        saved = save_switch(state, *person, "veltoAutoImport", on);
    }
    if (!saved) {
        core::base::log_info(kTarget, "velto import: the automatic import switch was not saved ({})",
                             vi::short_reason(saved.error()));
        return std::unexpected(std::string("not saved"));
    }
    const bool in_force = saved->veltoAutoImport.value_or(on);
    if (in_force && call.start_pass) call.start_pass();
    return in_force;
}

std::expected<bool, std::string> velto_import_set_remove_once_saved(const state::AppState& state,
                                                                    const SwitchCall& call, bool on, bool confirmed) {
    auto person = switch_person(state, call);
    if (!person) return std::unexpected(switch_stop_text(person.error()));
    auto& ops = core::store::real_file_ops();
    const auto answered = answered_path(state, person->user_id);
    if (on && !confirmed && leaving_count(state, person->user_id) > 0) return std::unexpected(std::string("ask first"));
    std::expected<core::service::AccountPreferences, core::service::ApiError> saved;
    {
        PendingOff pending;
        if (!on) {
            remove_off_pending().store(true);
            pending.flag = &remove_off_pending();
            if (auto ec = vi::write_json_flag(ops, answered, false))
                core::base::log_warn(kTarget,
                                     "velto import: the answer to the remove question could not be forgotten ({})",
                                     ec.message());
        }
        saved = save_switch(state, *person, "veltoRemoveOnceSaved", on);
    }
    if (!saved) {
        core::base::log_info(kTarget, "velto import: the remove-once-saved switch was not saved ({})",
                             vi::short_reason(saved.error()));
        return std::unexpected(std::string("not saved"));
    }
    const bool in_force = saved->veltoRemoveOnceSaved.value_or(on);
    if (in_force) {
        if (auto ec = vi::write_json_flag(ops, answered, true))
            core::base::log_warn(kTarget, "velto import: the answer to the remove question could not be kept ({})",
                                 ec.message());
        if (call.start_pass) call.start_pass();
    }
    return in_force;
}

}  // namespace velto::app::velto_import
