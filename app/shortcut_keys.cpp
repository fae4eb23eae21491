#include "app/shortcut_keys.h"

#include <array>
#include <cctype>

#include "core/base/ascii.h"

namespace velto::app {
namespace {

constexpr std::array<std::string_view, 7> kNames = {"Ctrl", "Shift", "Alt", "Win", "Right Alt", "Right Ctrl", "Space"};

}  // namespace

std::string_view key_name(ShortcutKey key) { return kNames[static_cast<std::size_t>(key)]; }

std::string keys_text(std::span<const ShortcutKey> keys) {
    std::string out;
    for (ShortcutKey k : keys) {
        if (!out.empty()) out += '+';
        out += key_name(k);
    }
    return out;
}

std::optional<std::vector<ShortcutKey>> parse_keys(std::string_view text) {
    std::vector<ShortcutKey> keys;
    for (;;) {
        const auto plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        bool matched = false;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (core::base::equals_ignore_ascii_case(part, kNames[i])) {
                keys.push_back(static_cast<ShortcutKey>(i));
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
        if (plus == std::string_view::npos) return keys;
        text.remove_prefix(plus + 1);
    }
}

}  // namespace velto::app
