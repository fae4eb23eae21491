#pragma once
// The connect steps' claim checker over the set-up server: one claim check per question, read as
// the steps read it (mine, new, taken, or why no usable answer came).
#include <string>
#include <string_view>

#include "core/recorder/connect.h"
#include "core/recorder_setup/setup_server.h"

namespace velto::core::recorder_setup {

class ServerClaimChecker final : public recorder::ClaimChecker {
public:
    ServerClaimChecker(SetupClient client, std::string install_id)
        : client_(std::move(client)), install_id_(std::move(install_id)) {}
    recorder::ClaimAnswer check(std::string_view recorder_id) override;

private:
    SetupClient client_;
    std::string install_id_;
};

// The steps' reading of a claim-check answer.
recorder::ClaimAnswer connect_reading(const ClaimAnswer& answer);

}  // namespace velto::core::recorder_setup
