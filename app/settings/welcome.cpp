#include "app/settings/welcome.h"

#include <array>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "core/shortcuts/shortcut_keys.h"

namespace velto::app::settings {
namespace {

struct KeyWords {
    std::string_view name;      // canonical key name
    std::string_view text_key;  // interface text key
    std::string_view english, de, fr, es, nl;
};

constexpr std::array<KeyWords, 6> kWords = {{
    {"Ctrl", "keyName.ctrl", "Ctrl", "Strg", "Ctrl", "Ctrl", "Ctrl"},
    {"Win", "keyName.win", "Windows key", "Windows-Taste", "touche Windows", "tecla Windows", "Windows-toets"},
    {"Right Alt", "keyName.rightAlt", "right Alt key (AltGr)", "rechte Alt-Taste (Alt Gr)", "touche Alt Gr",
     "tecla Alt Gr", "rechter Alt-toets (Alt Gr)"},
    {"Right Ctrl", "keyName.rightCtrl", "right Ctrl key", "rechte Strg-Taste", "touche Ctrl droite",
     "tecla Ctrl derecha", "rechter Ctrl-toets"},
    {"Shift", "keyName.shift", "Shift", "Umschalt", "Maj", "Mayús", "Shift"},
    {"Space", "keyName.space", "Space", "Leertaste", "Espace", "Espacio", "Spatiebalk"},
}};

std::string word_for(const KeyWords& w, std::string_view language, const TextLookup& texts) {
    if (language == "de") return std::string(w.de);
    if (language == "fr") return std::string(w.fr);
    if (language == "es") return std::string(w.es);
    if (language == "nl") return std::string(w.nl);
    if (texts)
        if (auto text = texts(language, w.text_key)) return *text;
    return std::string(w.english);
}

}  // namespace

void dismiss(core::settings::SharedSettings& settings) {
    std::lock_guard guard(settings.lock);
    const bool was_done = settings.record.firstRunDone;
    settings.record.firstRunDone = true;
    if (was_done) return;
    if (auto saved = core::settings::save(settings.record, settings.path); !saved)
        core::base::log_warn("velto_windows_lib::welcome", "setup: could not save settings: {}", saved.error().text());
}

std::string shortcut_words(std::string_view language, std::string_view shortcut, const TextLookup& texts) {
    std::string canonical(shortcut);
    if (auto keys = core::shortcuts::parse_keys(shortcut)) canonical = core::shortcuts::keys_text(*keys);

    std::string out;
    std::string_view rest = canonical;
    for (bool first = true;; first = false) {
        const auto plus = rest.find('+');
        const std::string_view part = core::base::trim_ascii(rest.substr(0, plus));
        if (!first) out += " + ";
        bool translated = false;
        for (const auto& w : kWords) {
            if (part == w.name) {
                out += word_for(w, language, texts);
                translated = true;
                break;
            }
        }
        if (!translated) out += part;
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    return out;
}

}  // namespace velto::app::settings
