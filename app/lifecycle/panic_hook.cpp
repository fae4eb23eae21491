/*
 * Writes a crash line to the log for panics and for std::terminate, then passes control to
 * whatever handled them before. Both ways meet in the panic hook: the terminate handler turns what
 * it finds into a PanicInfo and runs that hook, which logs through crash_line.
 */
#include "app/lifecycle/panic_hook.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>

#include "core/base/log.h"
#include "platform/process.h"

namespace velto::app::lifecycle {
namespace {

std::terminate_handler g_previous_terminate = nullptr;

void log_crash(const core::base::PanicInfo& info) {
    if (core::base::logger_installed()) core::base::log_error("velto_windows_lib", "{}", crash_line(info));
}

[[noreturn]] void on_terminate() {
    core::base::PanicInfo info;
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const core::base::Panic&) {
            // Its hook already ran where it was raised.
            info.message.clear();
        } catch (const std::exception& e) {
            info.message = e.what();
        } catch (...) {
            info.message = "an exception of unknown type";
        }
        if (!info.message.empty()) core::base::run_panic_hook(info);
    } else {
        static constexpr const char* kTerminate = "std::terminate was called";
        // Setting the literal lets the log show this text. The exception branches above set only
        // the message, which crash_line does not print.
        info.literal = kTerminate;
        info.message = kTerminate;
        core::base::run_panic_hook(info);
    }
    if (g_previous_terminate) g_previous_terminate();
    // Reached when there was no earlier handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

}  // namespace

std::string crash_line(const core::base::PanicInfo& info) {
    std::string name;
    if (auto own = platform::own_thread_name())
        name = *own;
    else
        name = platform::is_main_thread() ? "main" : "unnamed";
    const std::string place = info.location ? fmt::format("{}:{}:{}", info.location->file_name(), info.location->line(),
                                                          info.location->column())
                                            : std::string("<unknown>");
    // Only a literal is printed, so an uncaught exception on the main thread with no location
    // reads "crash in thread main at <unknown>: (message not logged)".
    const std::string_view message = info.literal ? *info.literal : std::string_view("(message not logged)");
    return fmt::format("crash in thread {} at {}: {}", name, place, message);
}

void install_panic_hook() {
    // A second run would get on_terminate back as the previous handler, and it would then call
    // itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        core::base::PanicHook previous = core::base::take_panic_hook();
        core::base::set_panic_hook([previous = std::move(previous)](const core::base::PanicInfo& info) {
            // Logged before the earlier hook runs, since that one may not come back.
            log_crash(info);
            if (previous) previous(info);
        });
        g_previous_terminate = std::set_terminate(on_terminate);
    });
}

}  // namespace velto::app::lifecycle
