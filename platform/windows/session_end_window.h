#pragma once
// The class of the dev shell's hidden top-level window that hears a log-off or a shut-down
// (platform/windows/stop_signals.cpp); tests find it by it.
namespace velto::platform::dev_shell {

inline constexpr const wchar_t* kSessionEndWindowClass = L"VeltoSessionEndWindow";

}  // namespace velto::platform::dev_shell
