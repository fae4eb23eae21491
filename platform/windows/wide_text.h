#pragma once
// Text at the Win32 boundary: the system speaks UTF-16, the rest of the program UTF-8, and
// failures carry the system's own message with the numeric code. No locks, no waits.
#include <windows.h>

#include <string>
#include <string_view>

namespace velto::platform {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for a Win32 error code or an HRESULT, without a trailing line break; empty
// when the system has none.
std::string system_message(DWORD code);
// "The system cannot find the file specified. (os error 2)": the message for a Win32 error code.
std::string system_error_text(DWORD code);
// "Element not found. (0x80070490)": the message for an HRESULT, its code in hexadecimal so that
// callers can recognise known failures in the text.
std::string hresult_text(HRESULT hr);

}  // namespace velto::platform
