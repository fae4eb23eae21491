/*
 * Keeps one replaceable callback behind a mutex and calls it to show the interface; with none
 * installed, nothing opens.
 */
#include "app/windows/interface_opener.h"

#include <mutex>
#include <utility>

namespace velto::app::windows {
namespace {

std::mutex& opener_mutex() {
    static std::mutex mu;
    return mu;
}

InterfaceOpener& current_opener() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* opener = new InterfaceOpener();
    return *opener;
}

}  // namespace

InterfaceOpener set_interface_opener(InterfaceOpener opener) {
    std::lock_guard lk(opener_mutex());
    return std::exchange(current_opener(), std::move(opener));
}

void open_interface(platform::App& app, const std::optional<std::string>& path) {
    InterfaceOpener opener;
    {
        std::lock_guard lk(opener_mutex());
        // Copied so the call runs unlocked: an opener may itself call set_interface_opener without
        // deadlock.
        opener = current_opener();
    }
    if (opener) opener(app, path);
}

}  // namespace velto::app::windows
