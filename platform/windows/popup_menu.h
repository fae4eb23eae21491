#pragma once
// The system's pop-up menu for the shell's pop-up menus (platform/popup_menu.h): the items as a
// menu (plain items, check items with their tick, greyed items and separators), the command id of
// each item, and showing it over a window at the cursor with the system's modal menu loop. Runs on
// the thread that owns the window; no locks of ours.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/popup_menu.h"

namespace velto::platform {

// A menu built from the items: each item's command id is its position among the items plus 1
// (separators have none). The caller destroys it (DestroyMenu).
std::expected<HMENU, std::string> build_popup_menu(const std::vector<PopupItem>& items);

// The id of the item a command id of that menu stands for; none for 0 (no choice) or a separator.
std::optional<std::string> popup_item_of(const std::vector<PopupItem>& items, UINT command);

// Brings the window forward (the menu closes on a click elsewhere only then), shows the menu at
// the cursor and waits for the person's choice: the chosen item's id, or none when the menu was
// closed without one.
std::expected<std::optional<std::string>, std::string> track_popup_menu(HWND window,
                                                                        const std::vector<PopupItem>& items);

}  // namespace velto::platform
