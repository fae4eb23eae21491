#pragma once
// A simulated desktop with a test clock, and the paste context over it.
#include "app/paste/paste.h"
#include "core/base/runtime.h"
#include "platform/sim/desktop.h"

namespace velto::app::paste {

struct PasteRig {
    core::base::ManualClock clock;
    platform::sim::SimDesktop desktop{[this] { return clock.steady_now(); }};
    DictatedClipboardMark mark;
    PasteContext context{desktop, clock, mark};

    platform::WindowId add(std::string exe, std::string text = "", platform::sim::SimApp app = {}) {
        app.name = exe;
        app.exe = std::move(exe);
        app.field.text = std::move(text);
        app.field.selection_start = app.field.selection_end = app.field.text.size();
        return desktop.add_app(std::move(app));
    }
    std::string field(platform::WindowId window) const { return desktop.app(window)->field.text; }
    std::chrono::milliseconds elapsed(core::base::Clock::steady_time since) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - since);
    }
};

}  // namespace velto::app::paste
