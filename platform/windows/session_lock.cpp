#include "platform/session_lock.h"
#include "platform/session_state.h"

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

bool answer_says_disconnected(std::span<const std::byte> answer) {
    if (answer.size() < sizeof(SessionInfoEx)) return false;
    SessionInfoEx info;
    std::memcpy(&info, answer.data(), sizeof info);
    return info.Level == 1 && info.Data.Level1.SessionState == WTSDisconnected;
}

}  // namespace detail

namespace {

// Asks for the current session's extended information and reads it with `says`; a failed query
// (wine has none) gives false.
bool ask_session(bool (*says)(std::span<const std::byte>)) {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                     static_cast<WTS_INFO_CLASS>(kSessionInfoEx), &buffer, &bytes))
        return false;
    const bool yes = buffer && says({reinterpret_cast<const std::byte*>(buffer), static_cast<std::size_t>(bytes)});
    if (buffer) WTSFreeMemory(buffer);
    return yes;
}

}  // namespace

bool session_locked() { return ask_session(detail::answer_says_locked); }

bool session_disconnected() { return ask_session(detail::answer_says_disconnected); }

}  // namespace velto::platform
