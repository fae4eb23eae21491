#pragma once
// The running meeting's supervisor: a tick every second while the meeting with its id holds the
// application state's slot. Each tick runs the capture control steps (a source check every 5 s,
// its reports, reopening a missing source, the open reports), and every second tick drains the
// captures through the echo canceller into sealed records (about every 2 s of audio).
//
// FIXME: the live notices (silence, long pauses, sleep, the Windows session, the disk) and the
// stop decisions join this tick with the live meeting's own work.
//
// Ticks run on the run time's workers, one at a time per meeting; device and disk work goes to the
// blocking pool. The supervisor ends on the first tick that finds another meeting, or none.
#include "app/meeting/capture_control.h"
#include "app/meeting/start.h"

namespace velto::app::meeting {

inline constexpr auto kTick = std::chrono::seconds(1);

// Whether the running meeting with this id took a capture that came back as its source.
bool reattach_source(state::AppState& state, std::string_view id, SourceIndex source,
                     std::shared_ptr<speech::capture::Capture> capture, std::uint64_t position);

// Opens a source for the meeting's clock: nothing while paused; its store starts at the clock's
// position so that its first sample lands there.
std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed> open_source(
    const std::shared_ptr<speech::capture::MicrophoneChoice>& mics,
    const std::shared_ptr<speech::meeting::PausableMeetingClock>& clock, core::base::Clock& time, SourceIndex source);

// Starts the ticks of a new meeting (the start's `supervise` hook).
void supervise(const Starter& starter, SuperviseStart start);

}  // namespace velto::app::meeting
