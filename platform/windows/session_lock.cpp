#include "platform/session_lock.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstring>

#include "platform/windows/session_lock.h"

namespace velto::platform {
namespace {

// The cross compiler's headers stop before the extended session information; these are the
// system's own layouts and values.
constexpr int kSessionInfoEx = 25;     // WTSSessionInfoEx
constexpr LONG kSessionStateLock = 0;  // WTS_SESSIONSTATE_LOCK

struct SessionInfoLevel1 {  // WTSINFOEX_LEVEL1_W
    ULONG SessionId;
    WTS_CONNECTSTATE_CLASS SessionState;
    LONG SessionFlags;
    WCHAR WinStationName[33];
    WCHAR UserName[21];
    WCHAR DomainName[18];
    LARGE_INTEGER LogonTime;
    LARGE_INTEGER ConnectTime;
    LARGE_INTEGER DisconnectTime;
    LARGE_INTEGER LastInputTime;
    LARGE_INTEGER CurrentTime;
    DWORD IncomingBytes;
    DWORD OutgoingBytes;
    DWORD IncomingFrames;
    DWORD OutgoingFrames;
    DWORD IncomingCompressedBytes;
    DWORD OutgoingCompressedBytes;
};

struct SessionInfoEx {  // WTSINFOEXW
    DWORD Level;
    union {
        SessionInfoLevel1 Level1;
    } Data;
};

static_assert(sizeof(SessionInfoEx) == 232);

}  // namespace

namespace detail {

bool answer_says_locked(std::span<const std::byte> answer) {
    if (answer.size() < sizeof(SessionInfoEx)) return false;
    SessionInfoEx info;
    std::memcpy(&info, answer.data(), sizeof info);
    return info.Level == 1 && info.Data.Level1.SessionFlags == kSessionStateLock;
}

}  // namespace detail

bool session_locked() {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                     static_cast<WTS_INFO_CLASS>(kSessionInfoEx), &buffer, &bytes))
        return false;
    const bool locked = buffer && detail::answer_says_locked(
                                      {reinterpret_cast<const std::byte*>(buffer), static_cast<std::size_t>(bytes)});
    if (buffer) WTSFreeMemory(buffer);
    return locked;
}

}  // namespace velto::platform
