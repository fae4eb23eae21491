#pragma once
// A log-off or a shut-down as Windows tells a windowed program of it: WM_QUERYENDSESSION, then
// WM_ENDSESSION with TRUE to each top-level window. The window that hears the second says so here
// before velto quits, and session_ending() (process_control.h) answers true from then on.
namespace velto::platform {

void note_session_ending();

namespace dev_shell {

// The class of the dev shell's hidden top-level window that hears a log-off or a shut-down
// (platform/windows/stop_signals.cpp); tests find it by it.
inline constexpr const wchar_t* kSessionEndWindowClass = L"VeltoSessionEndWindow";

}  // namespace dev_shell
}  // namespace velto::platform
