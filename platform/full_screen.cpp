#include "platform/full_screen.h"

namespace velto::platform {

FullScreenInputs full_screen_inputs(const FrontWindowFacts& facts, std::optional<ScreenPoint> pill) {
    FullScreenInputs in{facts.state, facts.own, facts.shell, false, false};
    if (facts.monitor) {
        const ScreenRect& m = *facts.monitor;
        if (facts.window) {
            const ScreenRect& w = *facts.window;
            in.covers = w.left <= m.left && w.top <= m.top && w.right >= m.right && w.bottom >= m.bottom;
        }
        in.on_monitor = !pill || (m.left <= pill->x && pill->x < m.right && m.top <= pill->y && pill->y < m.bottom);
    }
    return in;
}

bool is_full_screen(const FullScreenInputs& in) {
    return in.covers && in.on_monitor && !in.own && !in.shell && (in.state == 2 || in.state == 3 || in.state == 4);
}

std::uint64_t full_screen_signature(const FullScreenInputs& in) {
    return (in.on_monitor ? 1u : 0u) | (in.covers ? 2u : 0u) | (in.shell ? 4u : 0u) | (in.own ? 8u : 0u) |
           (static_cast<std::uint64_t>(in.state) << 4);
}

bool is_shell_window_class(std::string_view name) {
    return name == "Shell_TrayWnd" || name == "Shell_SecondaryTrayWnd" || name == "Progman" || name == "WorkerW";
}

}  // namespace velto::platform
