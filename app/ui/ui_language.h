#pragma once
// The language of the texts the program shows: a locale tag taken as one of the 50 catalogue
// languages, and the choice among the account's language, the interface-language setting and the
// person's display languages. No locks; the text language asks the system for the display
// languages on each call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings.h"

namespace velto::app::ui {

// The catalogue code a locale tag names ("de-AT" and "deu" name "de", "pt_BR" names "pt", "iw"
// names "he", "no" and "nn" name "nb", "tl" names "fil"); none for a tag that names none of them.
std::optional<std::string_view> catalogue_language(std::string_view tag);

// Languages whose texts are held back: shown in English.
bool is_held_back_language(std::string_view code);

// The text language: the account's language when it is the signed-in person's (else the
// interface-language setting), taken as a catalogue language with the held-back ones read as "en";
// when that names none, the first of the person's display languages that names a language not held
// back; else "en".
std::string pick_text_language(const core::settings::Settings& settings, const std::optional<std::string>& person,
                               const std::vector<std::string>& display_languages);

// The interface language (tray, menus, idle bar, prompts): the same choice without holding back
// any language; a static text.
std::string_view pick_ui_language(const core::settings::Settings& settings, const std::optional<std::string>& person,
                                  const std::vector<std::string>& display_languages);
std::string_view ui_language(const core::settings::Settings& settings, const std::optional<std::string>& person);

// The text language of this PC's person: the pick with the display languages the system prefers.
std::string text_language(const core::settings::Settings& settings, const std::optional<std::string>& person);

// Keeps the account's interface language, fetched for the person `fetched_for`, in the settings
// (locked by the caller): only while that person is the signed-in one, and only when it differs
// from what is kept. True when the settings changed.
bool remember_account_language(core::settings::Settings& settings, const std::optional<std::string>& signed_in,
                               const std::string& fetched_for, std::optional<std::string> language);

}  // namespace velto::app::ui
