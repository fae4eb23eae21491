#pragma once
// The system's record of microphone permissions and of the programs that use the microphone now.
// On Windows that is the capability consent store in the registry: a switch for the whole PC, one
// for the person, one for desktop programs and this program's own entry, and per program the times
// it last started and stopped using the microphone. Only read here, never written. Linux keeps no
// such record: there the simulated desktop's switch and list of programs answer (platform/sim).
//
// Every call opens, reads and closes its registry keys (blocking; run it on the blocking pool) and
// keeps nothing; no locks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

enum class MicrophonePrivacy : std::uint8_t { Allowed = 0, Denied = 1, Unknown = 2 };

// One program using the microphone now: the package family name of a packaged application or the
// '#'-path of a desktop program, and when it started (a Windows file time).
struct MicrophoneUse {
    std::string name;
    std::uint64_t since = 0;
    bool operator==(const MicrophoneUse&) const = default;
};

// The store key below the machine's and the person's registry roots.
inline constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
// The sub-key of the desktop programs.
inline constexpr std::string_view kNonPackagedKey = "NonPackaged";

// May this program use the microphone.
MicrophonePrivacy microphone_privacy();
// The programs using the microphone now: packaged applications first, then desktop programs.
std::vector<MicrophoneUse> microphone_apps_in_use();
// This program's name in the store, none when the running program's path cannot be had.
std::optional<std::string> own_consent_name();

// The answer from the switches as read (absent ones as none), in the order machine, person, desktop
// programs, this program: any "Deny" denies; none at all, or any other word than "Allow", is unknown.
// Words are trimmed and compared ignoring ASCII case.
MicrophonePrivacy privacy_from_switches(std::span<const std::optional<std::string>> switches);
// The store's name for a program path: every '\' and '/' becomes '#' (C:\Apps\x.exe -> C:#Apps#x.exe).
std::string consent_name_of(std::string_view program_path);
// Whether a program with these last-used times holds the microphone now: both read, a start, no stop.
bool uses_microphone_now(std::optional<std::uint64_t> start, std::optional<std::uint64_t> stop);

}  // namespace velto::platform
