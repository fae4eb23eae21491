/*
 * Turns a spoken transcript into the instruction for a rewriter, and dictation keys into
 * voice-edit keys. clean_request strips the transcript and returns none when the rest is unusable;
 * build_instruction sets the result among fixed sentences and caps the length. asks_about_address
 * decides whether the sentence on keeping the address goes in. check_answer in answer_checks.cpp
 * asks the same function, so for a cleaned request the instruction and the later check agree.
 */
#include "core/voice_edit/request.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/text/cleanup.h"
#include "core/text/regex.h"
#include "core/text/text_util.h"

namespace velto::core::voice_edit {
namespace {

using shortcuts::ShortcutKey;
using text::Regex;

struct Patterns {
    // At least one separator must follow the name, so a longer word that merely begins with it is
    // left alone.
    Regex wake = text::fixed_regex("(?i)^(?:(?:hey|hi|ok(?:ay)?)\\s+)?(?:velto|mirt)[\\s,:.-]+");
    Regex polite = text::fixed_regex("(?i)^(?:please|bitte|s'il vous plaît)[\\s,:.-]+");
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

bool is_white_or_full_stop(char32_t c) { return c == U'.' || core::base::is_white_space(c); }

std::string_view trim_white_and_full_stops(std::string_view text) {
    return core::base::trim_where(text, is_white_or_full_stop);
}

bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (core::base::is_alphabetic(core::base::char_at(text, i, &i))) return true;
    return false;
}

// Searched for in lower-cased text, so entries must be lower-case to match. Stems cover several
// forms: "tutoy" finds both "tutoyer" and "tutoyez".
constexpr std::array<std::string_view, 22> kAddressPhrases = {
    "siezen",          "duzen",        "sie-form", "du-form", "per sie",     "per du",         "mit sie",
    "mit du",          "auf sie",      "auf du",   "vouvoy",  "tutoy",       "formal address", "informal address",
    "address me",      "address them", "use sie",  "use du",  "use \"sie\"", "use \"du\"",     "in the du form",
    "in the sie form",
};

// Pieces are joined without a separator, so each ends with its own space.
constexpr std::string_view kPieces[] = {
    "Make only the change the request describes and leave everything else as it is. ",
    "Keep the language of the text unless the request asks to translate or to change the language. ",
    "Keep the names, numbers and URLs. Do not add facts. ",
};

constexpr std::string_view kKeepAddress =
    "Never switch between formal and informal address: keep \"Sie\" as \"Sie\" and \"du\" as \"du\" (and \"vous\" / "
    "\"tu\"), whichever the speaker used. Leave a greeting and a sign-off exactly as dictated. Do not add emojis. ";

bool holds(std::span<const ShortcutKey> keys, ShortcutKey a, ShortcutKey b) {
    return std::ranges::find(keys, a) != keys.end() || std::ranges::find(keys, b) != keys.end();
}

}  // namespace

std::optional<std::string> clean_request(std::string_view transcript) {
    std::string text = core::text::strip_hallucinations(core::base::trim_white(transcript));
    // Both patterns match only at the start, so the wake phrase must go first to bring the polite
    // word there: "Hey velto, bitte kürze das." becomes "bitte kürze das.", then "kürze das.", and
    // the trim below takes the full stop.
    text = text::remove_first_match(patterns().wake, text);
    text = text::remove_first_match(patterns().polite, text);
    const std::string_view request = trim_white_and_full_stops(text);
    const std::size_t chars = core::base::char_count(request);
    // Length is counted in characters, not bytes. "ok" is too short, and "123" has no letter.
    if (chars < 3 || chars > kMaxRequestChars || !has_letter(request)) return std::nullopt;
    return std::string(request);
}

std::string build_instruction(std::string_view request) {
    const std::string_view cut = core::text::first_chars(request, kMaxRequestChars);
    std::string out = "Edit the text as the user asked out loud. The request: \"";
    out += cut;
    out += "\". ";
    for (std::string_view piece : kPieces) out += piece;
    // Tests the shortened request, so a phrase beyond the cut has no effect.
    if (!asks_about_address(cut)) {
        out += kKeepAddress;
        out += ' ';
    }
    // The cap cuts from the end. The request begins after 56 characters, so even one of 400 ends
    // at 456 and stays whole.
    return std::string(core::text::first_chars(core::base::trim_white(out), kMaxInstructionChars));
}

bool asks_about_address(std::string_view request) {
    const std::string lowered = core::base::to_lower(request);
    return std::ranges::any_of(kAddressPhrases,
                               [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

shortcuts::KeyList keys_for_voice_edit(std::span<const ShortcutKey> dictation) {
    // This start value stands when every branch below fails, that is when all four modifiers are
    // held. Left and right variants count as one: Shift with RightCtrl gives Alt.
    ShortcutKey added = ShortcutKey::Shift;
    if (!holds(dictation, ShortcutKey::Shift, ShortcutKey::Shift))
        added = ShortcutKey::Shift;
    else if (!holds(dictation, ShortcutKey::Ctrl, ShortcutKey::RightCtrl))
        added = ShortcutKey::Ctrl;
    else if (!holds(dictation, ShortcutKey::Alt, ShortcutKey::RightAlt))
        added = ShortcutKey::Alt;
    else if (!holds(dictation, ShortcutKey::Win, ShortcutKey::Win))
        added = ShortcutKey::Win;
    shortcuts::KeyList keys(dictation.begin(), dictation.end());
    // Without a Space, find returns the end and the key is appended. Shift, Space becomes Shift,
    // Ctrl, Space.
    keys.insert(std::ranges::find(keys, ShortcutKey::Space), added);
    return keys;
}

}  // namespace velto::core::voice_edit
