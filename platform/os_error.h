#pragma once
// A failed operating-system call: its numeric code and the system's text. On Windows the code is
// the HRESULT (a Win32 error as HRESULT_FROM_WIN32), which log lines print as a signed decimal
// number; on Linux it is the errno value. No locks, no waits.
#include <cstdint>
#include <string>

namespace velto::platform {

struct OsError {
    std::int32_t code = 0;
    std::string text;
};

}  // namespace velto::platform
