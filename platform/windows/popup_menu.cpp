/*
 * Turns a list of items into a native menu, shows it at the cursor and maps the choice back to an
 * item's id. Nothing is stored in the menu itself to identify an item: the command id is derived
 * from the position in the list, so building and looking up must use the same, unchanged list.
 */
#include "platform/windows/popup_menu.h"

#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<HMENU, std::string> build_popup_menu(const std::vector<PopupItem>& items) {
    if (auto ok = check_popup_items(items); !ok) return std::unexpected(ok.error());
    // Checked items first: a refused list returns before there is a menu to destroy.
    HMENU menu = CreatePopupMenu();
    if (!menu) return std::unexpected("the menu could not be made: " + system_error_text(GetLastError()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        BOOL added = FALSE;
        if (item.kind == PopupItem::Kind::Separator) {
            added = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            UINT flags = MF_STRING;
            if (!item.enabled) flags |= MF_GRAYED;
            if (item.kind == PopupItem::Kind::Check && item.checked) flags |= MF_CHECKED;
            // Ids start at 1 because 0 means no choice. A separator still uses up its position:
            // for text, separator, text the ids are 1 and 3.
            added = AppendMenuW(menu, flags, i + 1, to_wide(item.text).c_str());
        }
        if (!added) {
            // Read before DestroyMenu, which may overwrite the thread's last error.
            const DWORD error = GetLastError();
            DestroyMenu(menu);
            return std::unexpected("a menu item could not be added: " + system_error_text(error));
        }
    }
    return menu;
}

std::optional<std::string> popup_item_of(const std::vector<PopupItem>& items, UINT command) {
    // With three items, 1 to 3 pass and 4 is refused, so the index below stays in range.
    if (command == 0 || command > items.size()) return std::nullopt;
    const auto& item = items[command - 1];
    if (item.kind == PopupItem::Kind::Separator) return std::nullopt;
    return item.id;
}

std::expected<std::optional<std::string>, std::string> track_popup_menu(HWND window,
                                                                        const std::vector<PopupItem>& items) {
    if (!window) return std::unexpected(std::string("no window to show the menu on"));
    auto menu = build_popup_menu(items);
    if (!menu) return std::unexpected(menu.error());
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(window);
    // TPM_RETURNCMD makes the call return the chosen id instead of a success flag, and
    // TPM_NONOTIFY keeps the menu from sending its notifications to the window.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        *menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
    const DWORD error = chosen == 0 ? GetLastError() : ERROR_SUCCESS;
    // The next click elsewhere must reach its window (the menu's known quirk).
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(*menu);
    if (chosen == 0 && error != ERROR_SUCCESS)
        return std::unexpected("the menu could not be shown: " + system_error_text(error));
    return popup_item_of(items, chosen);
}

}  // namespace velto::platform
