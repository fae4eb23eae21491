#include "platform/microphone_consent.h"

#include "platform/process_control.h"
#include "platform/sim/microphone_switch.h"
#include "platform/sim/microphone_users.h"

// Linux keeps no record of microphone permissions: the simulated desktop's switch answers (allowed
// until the dev shell turns it off), and the programs on the microphone are the ones the dev shell
// put there.

namespace velto::platform {

MicrophonePrivacy microphone_privacy() {
    return sim::microphone_allowed().load() ? MicrophonePrivacy::Allowed : MicrophonePrivacy::Denied;
}

std::vector<MicrophoneUse> microphone_apps_in_use() { return sim::microphone_users(); }

std::optional<std::string> own_consent_name() {
    auto path = current_executable();
    if (!path) return std::nullopt;
    return consent_name_of(path->string());
}

}  // namespace velto::platform
