#include "app/commands/velto_flow_bodies.h"

#include "app/velto_connect/flow_commands.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/set_up.h"
#include "core/recorder/switches.h"

namespace velto::app::commands {
namespace {

bool connect_on() {
    velto_connect::flow::install_waiting_setup();
    return core::recorder::RecorderSwitches::current().connects();
}

}  // namespace

Answer velto_flow_state_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_state(a.webview(), *state, connect_on());
}

Answer velto_flow_cancel_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_cancel(a.webview(), *state, connect_on());
}

Answer velto_flow_forget_body(Args& a) {
    auto state = a.state();
    const auto mac12 = a.text("mac12");
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_forget(a.webview(), *state, connect_on(), mac12);
}

Answer velto_flow_link_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_link(a.webview(), *state, connect_on());
}

Answer velto_flow_pick_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_pick(a.webview(), *state, connect_on(), address);
}

Answer velto_flow_confirm_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    const auto typed = a.text("typed");
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_confirm(a.webview(), *state, connect_on(), address, typed);
}

Answer velto_flow_try_again_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_try_again(a.webview(), *state, connect_on(), address);
}

Answer velto_flow_old_pairings_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_flow_old_pairings(a.webview(), *state, connect_on());
}

Answer velto_own_erase_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    if (!a.ok()) return read_failure(a);
    return velto_connect::flow::velto_own_erase(a.webview(), *state, connect_on(), address);
}

Answer velto_move_ask_body(Args& a) {
    auto state = a.state();
    const auto mac12 = a.text("mac12");
    if (!a.ok()) return read_failure(a);
    auto word = velto_connect::moving::velto_move_ask(a.webview(), *state, mac12);
    if (!word) return std::unexpected(word.error());
    return Json(*word);
}

Answer velto_move_state_body(Args& a) {
    auto state = a.state();
    const auto fresh = a.boolean("fresh");
    if (!a.ok()) return read_failure(a);
    return velto_connect::moving::velto_move_state(a.webview(), *state, fresh);
}

}  // namespace velto::app::commands
