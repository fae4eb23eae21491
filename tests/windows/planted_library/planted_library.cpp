// A library planted where a program must never load one from (tests only, never shipped): loaded
// into a process, it leaves a file "<its own path>.loaded" naming the process's program, and does
// nothing else. The release tests put copies of it wherever an OpenSSL configuration could name one.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    std::wstring own(MAX_PATH, L'\0'), program(MAX_PATH, L'\0');
    own.resize(GetModuleFileNameW(self, own.data(), MAX_PATH));
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    const HANDLE mark = CreateFileW((own + L".loaded").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    (void)WriteFile(mark, program.data(), static_cast<DWORD>(program.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(mark);
    return TRUE;
}
