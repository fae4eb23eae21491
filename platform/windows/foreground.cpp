#include "platform/windows/foreground.h"

#include <imm.h>

#include <vector>

#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

constexpr WPARAM kGetOpenStatus = 0x0005;  // IMC_GETOPENSTATUS

std::string trim_white(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

std::optional<std::wstring> image_path(HANDLE process, DWORD room) {
    std::vector<wchar_t> buffer(room);
    DWORD size = room;
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
    return std::wstring(buffer.data(), size);
}

}  // namespace

std::optional<std::string> process_exe_name(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    auto path = image_path(process.get(), 1024);
    if (!path) path = image_path(process.get(), 32768);
    if (!path) return std::nullopt;
    const std::size_t slash = path->find_last_of(L"\\/");
    std::string name = trim_white(to_utf8(slash == std::wstring::npos ? *path : path->substr(slash + 1)));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> class_name(HWND window) {
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    if (length <= 0) return std::nullopt;
    return to_utf8(std::wstring_view(name, static_cast<std::size_t>(length)));
}

bool input_method_open(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto layout = reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(thread));
    const unsigned primary = static_cast<unsigned>(layout & 0xFFFF) & 0x3FF;
    if (primary == LANG_CHINESE || primary == LANG_JAPANESE || primary == LANG_KOREAN) return true;
    HWND ime = ImmGetDefaultIMEWnd(window);
    if (!ime) return false;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(ime, WM_IME_CONTROL, kGetOpenStatus, 0, SMTO_ABORTIFHUNG, 100, &answer)) return true;
    return answer != 0;
}

}  // namespace velto::platform
