#include "platform/process.h"
#include "platform/stack_thread.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Static initialisation runs on the thread that goes on to run main.
const DWORD main_thread_id = GetCurrentThreadId();

// Thread descriptions came with Windows 10 1607; older headers and systems lack them, so they are
// looked up at run time and a system without them keeps its threads unnamed.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class F>
F kernel_function(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    if (!kernel) kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

int current_pid() { return static_cast<int>(GetCurrentProcessId()); }

void set_thread_name(const std::string& name) {
    static const auto set = kernel_function<SetDescription>("SetThreadDescription");
    if (set) set(GetCurrentThread(), to_wide(name).c_str());
}

std::string thread_name() {
    static const auto get = kernel_function<GetDescription>("GetThreadDescription");
    if (!get) return {};
    wchar_t* description = nullptr;
    if (FAILED(get(GetCurrentThread(), &description)) || !description) return {};
    std::string name = to_utf8(description);
    LocalFree(description);
    return name;
}

bool is_main_thread() { return GetCurrentThreadId() == main_thread_id; }

// Windows threads inherit no name: any name a thread has is its own.
std::optional<std::string> own_thread_name() {
    std::string name = thread_name();
    if (name.empty()) return std::nullopt;
    return name;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    auto call = [](void* p) -> DWORD {
        (*static_cast<const std::function<void()>*>(p))();
        return 0;
    };
    const HANDLE thread = CreateThread(nullptr, stack_bytes, call, const_cast<std::function<void()>*>(&job),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

}  // namespace velto::platform
