// The console's stop events for the dev shell on Windows: Ctrl+C, Ctrl+Break, the console window
// closing, the user logging off and Windows shutting down. The system calls the handler on a thread
// of its own, where the watch's callback runs (it may take locks and post to the event loop). As
// with the signals on Linux, a second event of the same kind ends the process at once (the
// system's own handling). For the last three the system ends the process once the handler returns,
// so the handler waits (up to 4.5 s of the 5 s the system allows) for the watch to be dropped, which
// the shell does when its quit is done.
//
// velto.exe is a windowed program, and Windows tells such a program of a log-off or a shut-down
// with WM_QUERYENDSESSION and WM_ENDSESSION to its top-level windows, never with the console's
// events. So the watch also keeps a hidden top-level window (kSessionEndWindowClass) on a thread of
// its own: it lets the session end, and its WM_ENDSESSION is the console's log-off or shut-down
// event, answered once the quit is done as above (Windows ends the process when it returns).
#include "platform/dev_shell/stop_signals.h"

#include "platform/windows/session_end_window.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace velto::platform::dev_shell {

namespace {

// Shared by the watch and the handler, which may still run when the watch is dropped.
struct Watch {
    std::function<void(int)> on_signal;
    std::mutex mu;
    std::condition_variable dropped_cv;
    bool dropped = false;
    bool seen[CTRL_SHUTDOWN_EVENT + 1] = {};
};

std::mutex g_mu;
std::shared_ptr<Watch> g_watch;

// The first event passed on, plus one; 0 while none came (Ctrl+C is event 0).
std::atomic<int> g_heard{0};

constexpr auto kCloseWait = std::chrono::milliseconds(4500);

BOOL WINAPI on_console_event(DWORD event) {
    if (event > CTRL_SHUTDOWN_EVENT || event == 3 || event == 4) return FALSE;
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lk(g_mu);
        watch = g_watch;
    }
    if (!watch) return FALSE;
    {
        std::lock_guard lk(watch->mu);
        if (watch->seen[event]) return FALSE;
        watch->seen[event] = true;
    }
    int none = 0;
    g_heard.compare_exchange_strong(none, static_cast<int>(event) + 1);
    watch->on_signal(static_cast<int>(event));
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        std::unique_lock lk(watch->mu);
        watch->dropped_cv.wait_for(lk, kCloseWait, [&] { return watch->dropped; });
    }
    return TRUE;
}

LRESULT CALLBACK session_end_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION) {
        if (w) {
            note_session_ending();
            on_console_event((l & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

// The window and its thread, once per process: it stays for the process's life and answers for
// whichever watch is alive.
void start_session_end_window() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            std::thread([] {
                WNDCLASSEXW cls{};
                cls.cbSize = sizeof cls;
                cls.lpfnWndProc = session_end_proc;
                cls.hInstance = GetModuleHandleW(nullptr);
                cls.lpszClassName = kSessionEndWindowClass;
                if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
                if (!CreateWindowExW(WS_EX_TOOLWINDOW, kSessionEndWindowClass, L"velto", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, cls.hInstance, nullptr))
                    return;
                MSG msg;
                while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            }).detach();
        } catch (const std::system_error&) {
            // Without the thread the console's events still reach the watch.
        }
    });
}

}  // namespace

class StopSignals::Impl {
public:
    std::shared_ptr<Watch> watch;
};

StopSignals::StopSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<StopSignals> StopSignals::watch(std::function<void(int)> on_signal) {
    auto impl = std::make_unique<Impl>();
    impl->watch = std::make_shared<Watch>();
    impl->watch->on_signal = std::move(on_signal);
    {
        std::lock_guard lk(g_mu);
        if (g_watch) return nullptr;
        if (!SetConsoleCtrlHandler(on_console_event, TRUE)) return nullptr;
        g_watch = impl->watch;
    }
    start_session_end_window();
    return std::unique_ptr<StopSignals>(new StopSignals(std::move(impl)));
}

StopSignals::~StopSignals() {
    {
        std::lock_guard lk(g_mu);
        g_watch.reset();
        SetConsoleCtrlHandler(on_console_event, FALSE);
    }
    std::lock_guard lk(impl_->watch->mu);
    impl_->watch->dropped = true;
    impl_->watch->dropped_cv.notify_all();
}

const char* stop_signal_name(int signal) {
    switch (signal) {
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        case CTRL_CLOSE_EVENT: return "the console window closing";
        case CTRL_LOGOFF_EVENT: return "the user logging off";
        case CTRL_SHUTDOWN_EVENT: return "Windows shutting down";
        default: return "a stop event";
    }
}

const char* stop_heard() {
    const int heard = g_heard.load();
    return heard == 0 ? nullptr : stop_signal_name(heard - 1);
}

}  // namespace velto::platform::dev_shell
