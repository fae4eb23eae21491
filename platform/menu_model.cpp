// The neutral menu model of platform/app_shell.h: lookups and the check every shell makes before
// it shows a menu.
#include <fmt/format.h>

#include <set>

#include "platform/app_shell.h"

namespace velto::platform {
namespace {

constexpr std::size_t kMaxIdBytes = 128;

std::expected<void, std::string> check_entries(const Menu& menu, std::set<std::string>& seen) {
    for (const auto& entry : menu) {
        switch (entry.kind) {
            case MenuEntry::Kind::Separator: break;
            case MenuEntry::Kind::Item:
                if (entry.id.empty()) return std::unexpected(fmt::format("the item \"{}\" has no id", entry.label));
                if (entry.id.size() > kMaxIdBytes)
                    return std::unexpected(fmt::format("the item id \"{}...\" is longer than {} bytes",
                                                       entry.id.substr(0, 32), kMaxIdBytes));
                if (!seen.insert(entry.id).second)
                    return std::unexpected(fmt::format("two items have the id \"{}\"", entry.id));
                break;
            case MenuEntry::Kind::Submenu:
                if (entry.entries.empty())
                    return std::unexpected(fmt::format("the submenu \"{}\" has no entries", entry.label));
                if (auto ok = check_entries(entry.entries, seen); !ok) return ok;
                break;
        }
    }
    return {};
}

}  // namespace

const MenuEntry* find_menu_item(const Menu& menu, std::string_view id) {
    for (const auto& entry : menu) {
        if (entry.kind == MenuEntry::Kind::Item && entry.id == id) return &entry;
        if (entry.kind == MenuEntry::Kind::Submenu)
            if (const auto* found = find_menu_item(entry.entries, id)) return found;
    }
    return nullptr;
}

std::expected<void, std::string> check_menu(const Menu& menu) {
    std::set<std::string> seen;
    return check_entries(menu, seen);
}

}  // namespace velto::platform
