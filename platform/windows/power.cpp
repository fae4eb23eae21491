/*
 * Controls two independent power settings of this process: whether Windows may throttle its
 * execution speed, and whether the system may go to sleep when idle. Throttling is set by one
 * stateless call. Holding off sleep keeps a single power request in a mutex-guarded static between
 * calls, and each call reports whether it changed anything.
 */
#include "platform/power.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/windows/power_throttling.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<void, std::string> set_power_throttling(Throttling throttling) {
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    // Control mask with a zero state mask: "never throttle execution speed". Both masks zero give
    // the decision back to the system.
    state.ControlMask = throttling == Throttling::Off ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED : 0;
    state.StateMask = 0;
    if (!SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state))
        return std::unexpected(system_error_text(GetLastError()));
    return {};
}

// A refused switch changes nothing for the caller: the work runs, perhaps more slowly.
void keep_full_speed(Pace pace) {
    // The error is dropped on purpose; callers that need it use set_power_throttling directly.
    [[maybe_unused]] auto result =
        set_power_throttling(pace == Pace::Full ? Throttling::Off : Throttling::SystemDecides);
}

namespace {

// The one power request while sleep is held off.
struct SleepHold {
    // Held for the whole of hold_off_sleep, so two threads can't both find the slot empty and
    // create two requests.
    std::mutex mu;
    HANDLE request = nullptr;
};
SleepHold& sleep_hold() {
    static SleepHold hold;
    return hold;
}

}  // namespace

std::expected<SleepChange, std::string> hold_off_sleep(IdleSleep sleep) {
    SleepHold& hold = sleep_hold();
    std::lock_guard lock(hold.mu);
    if (sleep == IdleSleep::HeldOff) {
        // Holds aren't counted: after two HeldOff calls, one call to allow sleep ends the hold.
        if (hold.request) return SleepChange::None;
        // A writable array, since SimpleReasonString takes a non-const pointer.
        static wchar_t reason_text[] = L"velto is recording a meeting";
        REASON_CONTEXT reason{};
        reason.Version = POWER_REQUEST_CONTEXT_VERSION;
        reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        reason.Reason.SimpleReasonString = reason_text;
        HANDLE request = PowerCreateRequest(&reason);
        // PowerCreateRequest reports failure as INVALID_HANDLE_VALUE, so a null test alone would
        // miss it.
        if (request == INVALID_HANDLE_VALUE || !request)
            return std::unexpected("power request not created: " + system_error_text(GetLastError()));
        if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
            const DWORD error = GetLastError();
            CloseHandle(request);
            return std::unexpected("power request not set: " + system_error_text(error));
        }
        // Stored only once the request is in force; after a failure the slot stays null and a
        // later call can try again.
        hold.request = request;
        return SleepChange::HeldOff;
    }
    if (!hold.request) return SleepChange::None;
    // The slot is emptied before clearing, so even when that fails the handle is closed once and
    // the next HeldOff starts with a new request.
    HANDLE request = std::exchange(hold.request, nullptr);
    const bool cleared = PowerClearRequest(request, PowerRequestSystemRequired);
    const DWORD error = GetLastError();
    CloseHandle(request);
    if (!cleared) return std::unexpected("power request not cleared: " + system_error_text(error));
    return SleepChange::AllowedAgain;
}

}  // namespace velto::platform
