#pragma once
// Small callables handed to the shell, the audio library and the workers: the ones that carry a
// decision of their own.
#include <atomic>
#include <optional>
#include <string>

#include "platform/app_shell.h"

namespace velto::app::setup {

// The global meeting shortcut: stops the signed-in person's meeting (or one while nobody is signed
// in), else starts one, through the tray's items.
void meeting_shortcut(platform::App& app);

// A tray icon click: only the release of the left button opens velto (and is counted).
void tray_click(platform::App& app, platform::TrayClick click);

// A cue sound's output stream failed: a debug line only.
void playback_stream_error(const std::string& error);

enum class CaptureSource { Microphone, SystemAudio };
std::string_view source_name(CaptureSource source);
// A capture stream failed: log it, let go of the kept microphone (for the microphone) and mark the stream.
void capture_stream_error(CaptureSource source, std::atomic<bool>& failed, const std::string& error);

// The idle bar's dictation-phase payload: {"phase": "hidden"} means idle, any other text a dictation.
// Acts only when the state changes.
void idle_bar_phase(platform::App& app, const std::string& payload);

struct MemoryStatus {
    std::uint64_t total_bytes;
    std::uint64_t available_bytes;
};
// The machine's physical memory, or nothing when it cannot be read.
std::optional<MemoryStatus> memory_probe();

struct SpeechPlan {
    bool preload;
    std::uint64_t keep_alive_seconds;
};
// "speech engine: <class> (preload <bool>, let go after <n> s unused)".
void log_speech_plan(const SpeechPlan& plan);

}  // namespace velto::app::setup
