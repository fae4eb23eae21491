#pragma once
// The simulated recorders' recordings, made as the device makes them: a WAV file (or silence of a
// take's length) becomes 16 kHz Opus frames sealed for the recorder's owner key. Installed once at
// start, for the dev shell's recorders and velto's own test runs.
namespace velto::app::setup {

void install_recording_maker();

}  // namespace velto::app::setup
