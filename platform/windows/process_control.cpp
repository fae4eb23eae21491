#include "platform/process_control.h"

#include <windows.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

#include "platform/windows/command_line.h"
#include "platform/windows/session_end_window.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Set once a window of this process was told that the session ends (WM_ENDSESSION).
std::atomic<bool> g_session_ended{false};

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_;
};

}  // namespace

WaitOutcome wait_for_process(int pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return WaitOutcome::Gone;
    // SYNCHRONIZE is all a wait needs, and what an ordinary user holds on its own processes.
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process) return WaitOutcome::Gone;
    const auto ms = limit.count() <= 0 ? 0 : std::min<long long>(limit.count(), INFINITE - 1);
    switch (WaitForSingleObject(process.get(), static_cast<DWORD>(ms))) {
        case WAIT_OBJECT_0: return WaitOutcome::Ended;
        case WAIT_TIMEOUT: return WaitOutcome::TimedOut;
        default: return WaitOutcome::Failed;
    }
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::unexpected(
                fmt::format("The program's own path could not be read: {}.", system_error_text(GetLastError())));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Detached from any console and in a new process group; standard input, output and error on the
// NUL device, and no other handle of ours inherited.
std::expected<int, std::string> spawn_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
    auto failed = [&](const std::string& why) {
        return std::unexpected(fmt::format("The program {} could not be started: {}.", program.string(), why));
    };
    auto command = windows_command_line(program.wstring(), args);
    if (!command) return failed(command.error());

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_in(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    Handle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                0, nullptr));
    if (!null_in || !null_out) return failed(system_error_text(GetLastError()));

    HANDLE inherited[] = {null_in.get(), null_out.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return failed(system_error_text(GetLastError()));
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    const DWORD list_error = GetLastError();
    if (!listed) {
        DeleteProcThreadAttributeList(attributes);
        return failed(system_error_text(list_error));
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in.get();
    startup.StartupInfo.hStdOutput = null_out.get();
    startup.StartupInfo.hStdError = null_out.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // The program is named apart from the command line, so no search path decides what runs.
    const BOOL created = CreateProcessW(program.c_str(), command->data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    const DWORD create_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) return failed(system_error_text(create_error));
    // Not waited for: the handles go at once.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(info.dwProcessId);
}

// Windows sets SM_SHUTTINGDOWN while it ends the session; a WM_ENDSESSION that said so counts as well
// (it comes before the quit, and the flag may already be cleared by then, or never set by whatever sent it).
bool session_ending() { return g_session_ended.load() || GetSystemMetrics(SM_SHUTTINGDOWN) != 0; }

void note_session_ending() { g_session_ended.store(true); }

void end_process_now(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);  // never reached: TerminateProcess of this process does not return
}

}  // namespace velto::platform
