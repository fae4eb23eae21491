#include "platform/audio_host.h"

#include "platform/sim/simulated_audio.h"

namespace velto::platform {

// This build has no operating-system audio layer: the system host is a simulated one with one
// live microphone and one speaker.
std::shared_ptr<AudioHost> system_audio_host() { return sim::desktop_simulated_host(); }

bool use_simulated_audio() { return true; }

}  // namespace velto::platform
