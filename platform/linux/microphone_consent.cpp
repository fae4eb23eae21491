#include "platform/microphone_consent.h"

#include "platform/process_control.h"

// Linux keeps no record of microphone permissions: the microphone counts as allowed, and nobody is
// seen using it.

namespace velto::platform {

MicrophonePrivacy microphone_privacy() { return MicrophonePrivacy::Allowed; }

std::vector<MicrophoneUse> microphone_apps_in_use() { return {}; }

std::optional<std::string> own_consent_name() {
    auto path = current_executable();
    if (!path) return std::nullopt;
    return consent_name_of(path->string());
}

}  // namespace velto::platform
