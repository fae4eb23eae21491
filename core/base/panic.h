#pragma once
// Panics: broken invariants. A panic runs the process's panic hook on the panicking thread (the
// application's hook logs one line, then calls the hook it replaced) and then throws Panic, which
// a job that can recover (such as a speech job) may catch; anywhere else it ends the program.
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::core::base {

struct PanicInfo {
    // Where the panic was raised; unknown for an exception that escaped on its own.
    std::optional<std::source_location> location;
    // The message when it was a plain literal; nothing for a message built with values, which may hold
    // personal data.
    std::optional<std::string_view> literal;
    // The whole message, for standard error.
    std::string message;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Takes the current hook out, leaving the default one (which writes the panic to standard error).
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);
// Runs the current hook.
void run_panic_hook(const PanicInfo& info);

class Panic : public std::logic_error {
public:
    Panic(std::string message, std::source_location location)
        : std::logic_error(std::move(message)), location_(location) {}
    const std::source_location& location() const { return location_; }

private:
    std::source_location location_;
};

// A panic with a literal message (a static text that holds no values).
[[noreturn]] void panic(const char* literal, std::source_location location = std::source_location::current());
// A panic whose message was built with values; the hook keeps it out of the log.
[[noreturn]] void panic_with(std::string message, std::source_location location = std::source_location::current());

}  // namespace velto::core::base
