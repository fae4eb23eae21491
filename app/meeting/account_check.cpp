#include "app/meeting/account_check.h"

#include <nlohmann/json.hpp>

#include "app/session/account_gone.h"
#include "core/service/client.h"
#include "core/service/error.h"
#include "platform/json_limits.h"

namespace velto::app::meeting {
namespace {

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

bool gone_after_me(const core::service::ApiClient& api, std::string_view token) {
    auto me = api.send(api.request("GET", api.url("/v1/me"), token));
    if (!me) return false;
    if (success(me->status)) return false;
    if (me->status == 401 && core::service::error_code(me->body) == "account_deletion_in_progress") {
        auto state = api.send(api.request("GET", api.url("/v1/deletion-requests/blocking-state"), token));
        return state && success(state->status) && deletion_in_progress(state->body);
    }
    return core::service::is_account_gone_reply(me->status, me->body);
}

}  // namespace

bool deletion_in_progress(std::string_view body) {
    if (!platform::json_nesting_within(body)) return false;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return false;
    const auto it = json.find("deletionState");
    if (it == json.end() || !it->is_object()) return false;
    const auto target = it->find("targetType");
    const auto status = it->find("status");
    return target != it->end() && *target == "user" && status != it->end() && *status == "account_deletion_in_progress";
}

void check_account_gone(state::AppState& state, std::string_view account_id, std::string_view token) {
    if (!state.api || !state.gone || account_id.empty()) return;
    const bool was_marked = state.gone->is_marked(account_id);
    const auto naming = state.gone->naming_count(account_id);
    if (!gone_after_me(*state.api, token)) return;
    if (!was_marked) (void)state.gone->mark(account_id, naming);
}

}  // namespace velto::app::meeting
