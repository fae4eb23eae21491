#include "app/commands/velto_handover_bodies.h"

#include "app/velto_connect/giving.h"
#include "app/velto_connect/handover.h"
#include "core/base/crypto.h"
#include "core/recorder/switches.h"

namespace velto::app::commands {
namespace {

namespace vc = velto_connect;

bool handover_connect_on() { return core::recorder::RecorderSwitches::current().connects(); }

Answer handover_answer(std::expected<vc::handover::HandoverView, std::string> view) {
    if (!view) return std::unexpected(view.error());
    return vc::handover::view_json(*view);
}

Answer give_answer(std::expected<vc::giving::GiveAnswer, std::string> answer) {
    if (!answer) return std::unexpected(answer.error());
    return vc::giving::give_answer_json(*answer);
}

}  // namespace

Answer velto_handover_start_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    if (!a.ok()) return read_failure(a);
    return handover_answer(vc::handover::start(a.webview(), *state, handover_connect_on(), address));
}

Answer velto_handover_wait_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    if (!a.ok()) return read_failure(a);
    return handover_answer(vc::handover::wait(a.webview(), *state, handover_connect_on(), address));
}

Answer velto_handover_digits_body(Args& a) {
    auto state = a.state();
    const auto address = a.text("address");
    auto digits = a.text("digits");
    if (!a.ok()) return read_failure(a);
    auto answer = vc::handover::check_digits(a.webview(), *state, handover_connect_on(), address, digits);
    digits.resize(digits.capacity());
    core::base::cleanse(digits);
    return handover_answer(std::move(answer));
}

Answer velto_give_read_body(Args& a) {
    auto state = a.state();
    const auto mac12 = a.text("mac12");
    auto code = a.text("code");
    if (!a.ok()) return read_failure(a);
    return give_answer(vc::giving::read(a.webview(), *state, handover_connect_on(), mac12, std::move(code)));
}

Answer velto_give_send_body(Args& a) {
    auto state = a.state();
    const auto mac12 = a.text("mac12");
    if (!a.ok()) return read_failure(a);
    return give_answer(vc::giving::send(a.webview(), *state, handover_connect_on(), mac12));
}

Answer velto_give_cancel_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return vc::giving::cancel(a.webview(), *state, handover_connect_on());
}

}  // namespace velto::app::commands
