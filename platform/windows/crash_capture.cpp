#include "platform/crash_capture.h"

#include <windows.h>

#include <fmt/format.h>

#include <mutex>

namespace velto::platform {
namespace {

std::function<void(const Crash&)>& crash_report() {
    static std::function<void(const Crash&)> report;
    return report;
}

std::string_view exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
        default: return {};
    }
}

// The crashing thread's stack, walked from the fault's own registers with the unwind data of each
// module (x64 code always has it).
std::vector<std::uintptr_t> stack_at(const CONTEXT& fault) {
    std::vector<std::uintptr_t> out;
    CONTEXT ctx = fault;
    while (ctx.Rip != 0 && out.size() < 64) {
        out.push_back(static_cast<std::uintptr_t>(ctx.Rip));
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &image_base, nullptr);
        if (!fn) {
            // A leaf function: the return address is on top of the stack.
            ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
            ctx.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ctx.Rip, fn, &ctx, &handler_data, &frame, nullptr);
    }
    return out;
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    static std::once_flag once;
    std::call_once(once, [info] {
        const auto& report = crash_report();
        if (!report || !info || !info->ExceptionRecord) return;
        const EXCEPTION_RECORD& rec = *info->ExceptionRecord;
        Crash crash;
        const std::string_view name = exception_name(rec.ExceptionCode);
        crash.type =
            name.empty() ? fmt::format("0x{:08X}", static_cast<std::uint32_t>(rec.ExceptionCode)) : std::string(name);
        const auto at = reinterpret_cast<std::uintptr_t>(rec.ExceptionAddress);
        if (rec.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec.NumberParameters >= 2)
            crash.value = fmt::format("{} of address {:#x} at {:#x}",
                                      rec.ExceptionInformation[0] == 8   ? "execution"
                                      : rec.ExceptionInformation[0] == 1 ? "write"
                                                                         : "read",
                                      static_cast<std::uintptr_t>(rec.ExceptionInformation[1]), at);
        else
            crash.value = fmt::format("unhandled exception at {:#x}", at);
        if (info->ContextRecord) crash.frames = stack_at(*info->ContextRecord);
        report(crash);
    });
    // The crash goes on: Windows ends the process as it would have without us.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::vector<std::uintptr_t> stack_here(int skip) {
    void* frames[64];
    const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(1 + skip), 64, frames, nullptr);
    std::vector<std::uintptr_t> out;
    // A zero return address ends the walk (the thread's first frame).
    for (USHORT i = 0; i < n && frames[i]; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return out;
}

bool install_crash_capture(std::function<void(const Crash&)> report) {
    crash_report() = std::move(report);
    SetUnhandledExceptionFilter(on_unhandled);
    return true;
}

}  // namespace velto::platform
