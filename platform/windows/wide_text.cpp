/*
 * Turns UTF-8 into UTF-16 and back by calling the system converter twice, once to measure and once
 * to fill a string of that size. Error texts are built on top: a code goes to system_message,
 * whose UTF-16 answer passes through to_utf8, then through message_for, which replaces an empty
 * answer, and last gets its number appended.
 */
#include "platform/windows/wide_text.h"

#include <fmt/format.h>

namespace velto::platform {

std::wstring to_wide(std::string_view text) {
    // The converter treats a zero length as an error, so empty text returns early.
    if (text.empty()) return {};
    // The length is explicit, so the view needs no terminator and n counts none.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? to_utf8(std::wstring_view(buffer, n)) : std::string();
    // The system allocated this buffer, so LocalFree must release it.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

namespace {

std::string message_for(DWORD code) {
    std::string text = system_message(code);
    return text.empty() ? std::string("Unknown error.") : text;
}

}  // namespace

std::string system_error_text(DWORD code) { return fmt::format("{} (os error {})", message_for(code), code); }

// The unsigned cast prints a negative HRESULT as eight hex digits.
std::string hresult_text(HRESULT hr) {
    return fmt::format("{} (0x{:08X})", message_for(static_cast<DWORD>(hr)), static_cast<std::uint32_t>(hr));
}

}  // namespace velto::platform
