#include "core/recorder_setup/claim_checker.h"

namespace velto::core::recorder_setup {

recorder::ClaimAnswer connect_reading(const ClaimAnswer& answer) {
    switch (answer.state) {
        case ClaimState::Mine: return recorder::ClaimAnswer::mine();
        case ClaimState::New: return recorder::ClaimAnswer::new_one();
        case ClaimState::Taken: return recorder::ClaimAnswer::taken();
        default: return recorder::ClaimAnswer::because(claim_reason_text(answer.state).value_or("no usable answer"));
    }
}

recorder::ClaimAnswer ServerClaimChecker::check(std::string_view recorder_id) {
    return connect_reading(claim_check(client_, recorder_id, install_id_));
}

}  // namespace velto::core::recorder_setup
