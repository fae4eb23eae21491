#pragma once
// What voice edit sends to a rewriter: the spoken request cleaned of its wake words and polite
// opening, the fixed English instruction built around it, the test whether the request is about the
// form of address, and the voice-edit keys derived from the dictation keys. Pure functions; the two
// fixed patterns are compiled once per process on first use.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/shortcuts/shortcut_keys.h"

namespace velto::core::voice_edit {

// Longest request kept, and longest instruction, in characters.
inline constexpr std::size_t kMaxRequestChars = 400;
inline constexpr std::size_t kMaxInstructionChars = 600;

// The request without hallucinated endings, a leading wake phrase ("hey velto,") and a leading
// polite word ("please"); none unless 3 to 400 characters with at least one letter remain.
std::optional<std::string> clean_request(std::string_view transcript);

// The instruction a rewriter receives for a cleaned request.
std::string build_instruction(std::string_view request);

// Whether the request speaks about formal or informal address (siezen, tutoyer, "use du", ...).
bool asks_about_address(std::string_view request);

// The dictation keys with one modifier added (Shift, else Ctrl, else Alt, else Win; Shift when the
// list already holds all four), placed before the first Space or at the end.
shortcuts::KeyList keys_for_voice_edit(std::span<const shortcuts::ShortcutKey> dictation);

}  // namespace velto::core::voice_edit
