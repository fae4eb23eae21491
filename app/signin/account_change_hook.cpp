#include "app/signin/account_change_hook.h"

#include <mutex>

#include "app/signin/sign_out.h"
#include "app/state/runtime.h"

namespace velto::app::signin {
namespace {

std::mutex& hook_mutex() {
    static std::mutex mu;
    return mu;
}
AccountChangeHook& hook_slot() {
    static auto* hook = new AccountChangeHook;
    return *hook;
}
AccountChangeHook hook() {
    std::lock_guard lk(hook_mutex());
    return hook_slot();
}

}  // namespace

void set_account_change_hook(AccountChangeHook h) {
    std::lock_guard lk(hook_mutex());
    hook_slot() = std::move(h);
}

void await_account_change(state::AppState& state, const std::optional<std::string>& left) {
    if (auto h = hook()) h(state, left, sign_outs_under_way() > 0);
}

void spawn_account_change(state::AppState& state) {
    auto h = hook();
    if (!h) return;
    const bool during_sign_out = sign_outs_under_way() > 0;
    (void)state::command_runtime().spawn_blocking(
        [h = std::move(h), &state, during_sign_out] { h(state, std::nullopt, during_sign_out); });
}

}  // namespace velto::app::signin
