#pragma once
// The simulated desktop's programs on the microphone, as Windows' consent store would list them
// (a packaged application's family name or a desktop program's '#'-path, and when its use began).
// Empty at start; the dev shell sets it, and the Linux form of the microphone listing answers from
// it. One process-wide list behind its own lock, held only to copy or replace it.
#include <vector>

#include "platform/microphone_consent.h"

namespace velto::platform::sim {

std::vector<MicrophoneUse> microphone_users();
void set_microphone_users(std::vector<MicrophoneUse> users);

}  // namespace velto::platform::sim
