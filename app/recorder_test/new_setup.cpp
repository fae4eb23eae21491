// The two-step set-up of a new recorder. This build has no set-up service to ask: the section is
// not listed and its three commands refuse with one sentence, without touching a recorder or a
// server.
#include "app/recorder_test/new_setup.h"

#include "app/recorder_test/bodies.h"

namespace velto::app::recorder_test {
namespace {

constexpr std::string_view kNoSetup = "set-up is not available in this build";

Answer no_setup(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    return std::unexpected(std::string(kNoSetup));
}

}  // namespace

bool setup_offered() { return false; }

Answer new_prepare_body(Args& a) {
    (void)a.text("handle");
    return no_setup(a);
}

Answer new_finish_body(Args& a) {
    (void)a.text("handle");
    (void)a.text("typed");
    return no_setup(a);
}

Answer new_cancel_body(Args& a) { return no_setup(a); }

void give_back_prepared() {}

}  // namespace velto::app::recorder_test
