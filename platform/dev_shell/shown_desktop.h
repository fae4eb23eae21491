#pragma once
// The desktop the dev shell shows and lets a person act on by hand, so that a person (or an
// end-to-end test) can hold keys, type, select and bring an application to the front. On Linux it
// is the simulated desktop (platform/sim/desktop.h); on Windows the real desktop (under wine, the
// wine desktop), reached through the same calls a person's keyboard and mouse make. Every call is
// synchronous and short; the forms lock for themselves.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace velto::platform::dev_shell {

struct ShownApp {
    WindowId window = 0;
    std::string name;                 // its title
    std::string exe;                  // its executable's file name
    std::string text;                 // the text of its field
    std::size_t selection_start = 0;  // UTF-8 byte offsets into `text`
    std::size_t selection_end = 0;
    bool password = false;  // the field is a password box
};

struct DesktopView {
    std::vector<ShownApp> apps;
    WindowId foreground = 0;
    std::optional<std::string> clipboard;  // the clipboard's text; none when it holds none (or velto holds it)
};

class ShownDesktop {
public:
    virtual ~ShownDesktop() = default;
    virtual DesktopView view() = 0;
    // A key goes down or up, as from the keyboard (without the program's own mark).
    virtual std::expected<void, std::string> key(std::uint16_t vk, bool down) = 0;
    // Text typed into the field in front.
    virtual std::expected<void, std::string> type(std::string_view text) = 0;
    // Selects the UTF-8 byte range of the field in front.
    virtual std::expected<void, std::string> select(std::size_t start, std::size_t end) = 0;
    // The error names what is wrong with the window ("not an application's window").
    virtual std::expected<void, std::string> bring_to_front(WindowId window) = 0;
    // The field in front becomes a password box, or a plain text field again.
    virtual std::expected<void, std::string> set_password(bool password) = 0;
    // The lock screen comes up or goes away (the session counts as locked while it is up).
    virtual std::expected<void, std::string> set_locked(bool locked) = 0;
};

// The desktop of this run; nullptr when there is none to show (a Linux test that put another
// desktop in place of the simulated one).
ShownDesktop* shown_desktop();

}  // namespace velto::platform::dev_shell
