#pragma once
// Pop-up menus on the application's windows: a short list of items (plain, check and separators)
// shown at the mouse cursor over a window, as a context menu. A shell that offers them registers
// one `PopupMenus` in the application's state when it is built; the person's choice arrives later,
// on the event loop, at every application-wide handler, which ignores the ids that are not its own.
// On Windows the menu is the system's own (its modal loop runs on the event loop's thread while it
// is open); the dev shell keeps the menu shown in memory and lets a person or a test choose an item
// (GET /shell/menu, POST /shell/menu/<id>).
//
// Threads: `show` runs on the event loop; the handler list has its own lock and is copied before
// the handlers run, so a handler may add another.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace velto::platform {

struct PopupItem {
    enum class Kind : std::uint8_t { Plain, Check, Separator };
    Kind kind = Kind::Plain;
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    bool checked = false;  // check items only
    bool operator==(const PopupItem&) const = default;
};

using MenuPressHandler = std::function<void(App&, const std::string& id)>;

class PopupMenus {
public:
    virtual ~PopupMenus() = default;
    // Shows the items as a pop-up menu over the window with this label, at the mouse cursor. The
    // refusal: no such window, items that do not make a menu (`check_popup_items`), the system's.
    virtual std::expected<void, std::string> show(App& app, std::string_view label,
                                                  const std::vector<PopupItem>& items) = 0;

    // Adds an application-wide handler: it hears the id of every item chosen in any pop-up menu.
    void on_press(MenuPressHandler handler);
    // Hands a chosen item to every handler, in the order they were added (the shells call it).
    void press(App& app, const std::string& id);

private:
    std::mutex mu_;
    std::vector<MenuPressHandler> handlers_;
};

// Whether the items make a menu: at least one item that is not a separator; every other item with
// a non-empty id of at most 64 characters, not used twice, and a text of at most 256 bytes.
std::expected<void, std::string> check_popup_items(const std::vector<PopupItem>& items);

// The shell's pop-up menus; nullptr when the shell offers none.
std::shared_ptr<PopupMenus> popup_menus(App& app);

}  // namespace velto::platform
