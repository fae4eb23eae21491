#include "platform/dev_shell/shell_routes.h"

#include <array>
#include <regex>
#include <string>
#include <vector>

namespace velto::platform::dev_shell {
namespace {

constexpr ShellRoute kShellRoutes[] = {
    // The simulated desktop, its microphone and speakers, and say (desktop_routes.cpp).
    {"GET", R"(/shell/desktop)", ShellGate::Control, "/shell/desktop"},
    {"POST", R"(/shell/desktop/key)", ShellGate::Control, "/shell/desktop/key"},
    {"POST", R"(/shell/desktop/(type|select|front|password))", ShellGate::Control, "/shell/desktop/type"},
    {"POST", R"(/shell/desktop/hot-key)", ShellGate::Control, "/shell/desktop/hot-key"},
    {"POST", R"(/shell/desktop/lock)", ShellGate::Control, "/shell/desktop/lock"},
    {"POST", R"(/shell/microphone/wav)", ShellGate::Control, "/shell/microphone/wav"},
    {"POST", R"(/shell/speakers/wav)", ShellGate::Control, "/shell/speakers/wav"},
    {"POST", R"(/shell/(microphone|speakers)/(unplug|replug))", ShellGate::Control, "/shell/microphone/replug"},
    {"POST", R"(/shell/desktop/microphone-privacy)", ShellGate::Control, "/shell/desktop/microphone-privacy"},
    {"GET", R"(/shell/desktop/microphone-users)", ShellGate::Control, "/shell/desktop/microphone-users"},
    {"POST", R"(/shell/desktop/microphone-users)", ShellGate::Control, "/shell/desktop/microphone-users"},
    {"POST", R"(/shell/desktop/session)", ShellGate::Control, "/shell/desktop/session"},
    {"POST", R"(/shell/desktop/sleep)", ShellGate::Control, "/shell/desktop/sleep"},
    {"POST", R"(/shell/desktop/disk)", ShellGate::Control, "/shell/desktop/disk"},
    {"POST", R"(/shell/desktop/notifications)", ShellGate::Control, "/shell/desktop/notifications"},
    {"POST", R"(/shell/desktop/keep-awake)", ShellGate::Control, "/shell/desktop/keep-awake"},
    {"POST", R"(/shell/desktop/network)", ShellGate::Control, "/shell/desktop/network"},
    {"POST", R"(/shell/say)", ShellGate::Control, "/shell/say"},
    // The popup menu shown (dev_popup_menu.cpp).
    {"GET", R"(/shell/menu)", ShellGate::Control, "/shell/menu"},
    {"POST", R"(/shell/menu/([A-Za-z0-9_.:-]+))", ShellGate::Control, "/shell/menu/x"},
    {"POST", R"(/shell/menu-close)", ShellGate::Control, "/shell/menu-close"},
    // The shell: its page, the windows, links opened, toasts, monitors, the tray, the exit.
    {"GET", R"(/shell/)", ShellGate::Control, "/shell/"},
    {"GET", R"(/shell/windows)", ShellGate::Control, "/shell/windows"},
    {"POST", R"(/shell/windows)", ShellGate::Control, "/shell/windows"},
    {"GET", R"(/shell/opened)", ShellGate::Control, "/shell/opened"},
    {"POST", R"(/shell/toasts/([0-9]+)/click)", ShellGate::Control, "/shell/toasts/1/click"},
    {"POST", R"(/shell/opener)", ShellGate::Control, "/shell/opener"},
    {"POST", R"(/shell/profile-clear)", ShellGate::Control, "/shell/profile-clear"},
    {"POST", R"(/shell/cursor)", ShellGate::Control, "/shell/cursor"},
    {"GET", R"(/shell/monitors)", ShellGate::Control, "/shell/monitors"},
    {"POST", R"(/shell/monitors)", ShellGate::Control, "/shell/monitors"},
    {"GET", R"(/shell/tray)", ShellGate::Control, "/shell/tray"},
    {"POST", R"(/shell/tray/menu/(.+))", ShellGate::Control, "/shell/tray/menu/open"},
    {"POST", R"(/shell/tray/click/([a-z-]+))", ShellGate::Control, "/shell/tray/click/left"},
    {"POST", R"(/shell/exit-request)", ShellGate::Control, "/shell/exit-request"},
    {"POST", R"(/shell/window/([^/]+)/close)", ShellGate::Control, "/shell/window/no-such-window/close"},
    {"POST", R"(/shell/window/([^/]+)/place)", ShellGate::Control, "/shell/window/no-such-window/place"},
    {"POST", R"(/shell/window/([^/]+)/focus)", ShellGate::Control, "/shell/window/no-such-window/focus"},
    {"POST", R"(/shell/window/([^/]+)/blur)", ShellGate::Control, "/shell/window/no-such-window/blur"},
    {"GET", R"(/shell/window/([^/]+)/webview)", ShellGate::Control, "/shell/window/no-such-window/webview"},
    {"POST", R"(/shell/window/([^/]+)/navigate)", ShellGate::Control, "/shell/window/no-such-window/navigate"},
    {"POST", R"(/shell/window/([^/]+)/title)", ShellGate::Control, "/shell/window/no-such-window/title"},
    {"POST", R"(/shell/window/([^/]+)/new-window)", ShellGate::Control, "/shell/window/no-such-window/new-window"},
    {"POST", R"(/shell/window/([^/]+)/download)", ShellGate::Control, "/shell/window/no-such-window/download"},
    {"POST", R"(/shell/window/([^/]+)/download-finished)", ShellGate::Control,
     "/shell/window/no-such-window/download-finished"},
    {"POST", R"(/shell/window/([^/]+)/question)", ShellGate::Control, "/shell/window/no-such-window/question"},
    {"POST", R"(/shell/window/([^/]+)/invoke/([^/]*))", ShellGate::Control, "/shell/window/no-such-window/invoke/echo"},
    // The simulated recorders and Bluetooth (recorder_routes.cpp).
    {"GET", R"(/shell/recorders)", ShellGate::Control, "/shell/recorders"},
    {"POST", R"(/shell/recorders)", ShellGate::Control, "/shell/recorders"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/nearby)", ShellGate::Control,
     "/shell/recorders/A1B2C3D4E5F6/nearby"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/button)", ShellGate::Control,
     "/shell/recorders/A1B2C3D4E5F6/button"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/erase)", ShellGate::Control, "/shell/recorders/A1B2C3D4E5F6/erase"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/faults)", ShellGate::Control,
     "/shell/recorders/A1B2C3D4E5F6/faults"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/recordings)", ShellGate::Control,
     "/shell/recorders/A1B2C3D4E5F6/recordings"},
    {"POST", R"(/shell/recorders/([0-9A-Fa-f]{12})/files)", ShellGate::Control, "/shell/recorders/A1B2C3D4E5F6/files"},
    {"GET", R"(/shell/bluetooth)", ShellGate::Control, "/shell/bluetooth"},
    {"POST", R"(/shell/bluetooth)", ShellGate::Control, "/shell/bluetooth"},
    {"GET", R"(/shell/bluetooth/pairings)", ShellGate::Control, "/shell/bluetooth/pairings"},
    {"POST", R"(/shell/bluetooth/pairings)", ShellGate::Control, "/shell/bluetooth/pairings"},
    // A window's page: its calls, events and what it shows, then its own files.
    {"POST", R"(/window/([0-9a-f]+)/invoke/([^/]*))", ShellGate::Page, "/window/0123456789abcdef/invoke/echo"},
    {"POST", R"(/window/([0-9a-f]+)/emit/([A-Za-z0-9_.:-]+))", ShellGate::Page, "/window/0123456789abcdef/emit/x"},
    {"GET", R"(/window/([0-9a-f]+)/events)", ShellGate::Page, "/window/0123456789abcdef/events"},
    {"GET", R"(/window/([0-9a-f]+)/shown)", ShellGate::Page, "/window/0123456789abcdef/shown"},
    {"GET", R"(/window/([0-9a-f]+)/__velto_shell\.js)", ShellGate::PageFile,
     "/window/0123456789abcdef/__velto_shell.js"},
    {"GET", R"(/window/([0-9a-f]+)/__velto_init\.js)", ShellGate::PageFile, "/window/0123456789abcdef/__velto_init.js"},
    {"GET", R"(/window/([0-9a-f]+)(/.*))", ShellGate::PageFile, "/window/0123456789abcdef/"},
    {"POST", R"(/window/([0-9a-f]+)(/.*))", ShellGate::PageFile, "/window/0123456789abcdef/"},
    {"OPTIONS", R"(/window/([0-9a-f]+)(/.*))", ShellGate::PageFile, "/window/0123456789abcdef/"},
};

// The patterns, compiled once.
const std::vector<std::regex>& compiled_shell_patterns() {
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> out;
        for (const auto& route : kShellRoutes) out.emplace_back(std::string(route.pattern));
        return out;
    }();
    return patterns;
}

}  // namespace

std::span<const ShellRoute> shell_routes() { return kShellRoutes; }

const ShellRoute* shell_route_of(std::string_view method, std::string_view path) {
    if (method == "HEAD") method = "GET";
    const auto& patterns = compiled_shell_patterns();
    const std::string whole(path);
    for (std::size_t i = 0; i < std::size(kShellRoutes); ++i)
        if (kShellRoutes[i].method == method && std::regex_match(whole, patterns[i])) return &kShellRoutes[i];
    return nullptr;
}

}  // namespace velto::platform::dev_shell
