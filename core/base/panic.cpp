/*
 * Keeps one process-wide hook behind a mutex and raises panics through it. Both panic functions
 * run the hook first and throw Panic only once it returns, so an exception from the hook goes out
 * instead.
 */
#include "core/base/panic.h"

#include <cstdio>
#include <mutex>

#include "platform/process.h"

namespace velto::core::base {
namespace {

void default_hook(const PanicInfo& info) {
    std::string name = platform::own_thread_name().value_or(platform::is_main_thread() ? "main" : "<unnamed>");
    if (info.location)
        std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%s\n", name.c_str(), info.location->file_name(),
                     info.location->line(), info.location->column(), info.message.c_str());
    else
        std::fprintf(stderr, "thread '%s' panicked:\n%s\n", name.c_str(), info.message.c_str());
}

struct HookState {
    std::mutex mu;
    PanicHook hook = default_hook;
};

// Never deleted, so a panic during static destruction still finds a live mutex and hook.
HookState& hook_state() {
    static HookState* s = new HookState();
    return *s;
}

}  // namespace

PanicHook take_panic_hook() {
    auto& s = hook_state();
    std::lock_guard lk(s.mu);
    PanicHook previous = std::move(s.hook);
    // A moved-from std::function is unspecified, so the slot is refilled under the same lock.
    s.hook = default_hook;
    return previous;
}

void set_panic_hook(PanicHook hook) {
    auto& s = hook_state();
    std::lock_guard lk(s.mu);
    // An empty hook selects the default; calling it would throw std::bad_function_call.
    s.hook = hook ? std::move(hook) : PanicHook(default_hook);
}

void run_panic_hook(const PanicInfo& info) {
    PanicHook hook;
    {
        auto& s = hook_state();
        std::lock_guard lk(s.mu);
        // Copied so the call runs unlocked: a hook that takes or sets the hook would otherwise
        // deadlock.
        hook = s.hook;
    }
    hook(info);
}

void panic(const char* literal, std::source_location location) {
    run_panic_hook(PanicInfo{location, std::string_view(literal), literal});
    throw Panic(literal, location);
}

void panic_with(std::string message, std::source_location location) {
    run_panic_hook(PanicInfo{location, std::nullopt, message});
    throw Panic(std::move(message), location);
}

}  // namespace velto::core::base
