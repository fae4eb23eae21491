#include "app/commands/velto_import_bodies.h"

#include "app/state/runtime.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_import/rows_view.h"
#include "app/velto_import/switches.h"
#include "core/recorder/switches.h"

namespace velto::app::commands {
namespace {

velto_import::SwitchCall switch_call(const Args& a) {
    return {a.webview(), core::recorder::RecorderSwitches::current().import,
            [] { velto_connect::flow::link_up_hooks().request_import_pass(); }};
}

}  // namespace

Answer velto_import_automatic_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_import::velto_import_automatic(*state, switch_call(a));
}

Answer velto_import_set_automatic_body(Args& a) {
    auto state = a.state();
    const bool on = a.boolean("on");
    if (!a.ok()) return read_failure(a);
    auto in_force = velto_import::velto_import_set_automatic(*state, switch_call(a), on);
    if (!in_force) return std::unexpected(in_force.error());
    return Json(*in_force);
}

Answer velto_import_set_remove_once_saved_body(Args& a) {
    auto state = a.state();
    const bool on = a.boolean("on");
    const bool confirmed = a.boolean("confirmed");
    if (!a.ok()) return read_failure(a);
    auto in_force = velto_import::velto_import_set_remove_once_saved(*state, switch_call(a), on, confirmed);
    if (!in_force) return std::unexpected(in_force.error());
    return Json(*in_force);
}

Answer velto_import_rows_body(Args& a) {
    auto state = a.state();
    const auto workspace = a.optional_text("workspace");
    if (!a.ok()) return read_failure(a);
    return velto_import::velto_import_rows(*state, a.webview(), core::recorder::RecorderSwitches::current().import,
                                           workspace, state::command_runtime());
}

}  // namespace velto::app::commands
