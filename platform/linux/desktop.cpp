// Linux has no desktop of its own for the system to paste into: the process uses one simulated
// desktop, which the dev shell shows and lets a person type, select and copy in.
#include <mutex>

#include "platform/desktop.h"
#include "platform/sim/desktop.h"

namespace velto::platform {

Desktop& system_desktop() {
    // Never destroyed: threads that paste or watch keys may still reach it while the process exits.
    static sim::SimDesktop& desktop = *new sim::SimDesktop;
    static std::once_flag once;
    std::call_once(once, [] {
        sim::SimApp editor;
        editor.name = "Editor";
        editor.exe = "notepad.exe";
        desktop.add_app(std::move(editor));
        sim::SimApp terminal;
        terminal.name = "Terminal";
        terminal.exe = "WindowsTerminal.exe";
        terminal.window_class = "CASCADIA_HOSTING_WINDOW_CLASS";
        desktop.add_app(std::move(terminal));
    });
    return desktop;
}

}  // namespace velto::platform
