/*
 * Measures a selection and judges by counting whether a rewritten answer may take its place. Text
 * is walked one code point at a time; words() cuts it into words that remember whether they open a
 * sentence, and the address counts hold those words against fixed lists. check_answer asks whether
 * each form of address occurs at all on both sides, but compares emojis by number. No state is
 * kept between calls.
 */
#include "core/voice_edit/answer_checks.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/unicode.h"
#include "core/voice_edit/request.h"

namespace velto::core::voice_edit {
namespace {

constexpr std::array<std::string_view, 3> kFormalLowered = {"vous", "votre", "vos"};
// Compared with their capital, since lower-case "ihnen" or "ihre" is German for "them" or "her".
constexpr std::array<std::string_view, 6> kFormalAsWritten = {"Ihnen", "Ihren", "Ihrem", "Ihrer", "Ihres", "Ihre"};
// At the start of a sentence the capital says nothing: "Sie kommen" may mean "they come" and is
// not counted, while "Kommen Sie" is.
constexpr std::array<std::string_view, 2> kFormalMidSentence = {"Sie", "Ihr"};
constexpr std::array<std::string_view, 13> kInformalLowered = {
    "du", "tu", "dir", "toi", "ton", "tes", "dich", "dein", "deine", "deinen", "deinem", "deiner", "deines"};

// Both ends of a range are included. The joiner U+200D and the variation selector U+FE0F lie
// outside, so a joined emoji counts once for each listed part.
constexpr std::pair<char32_t, char32_t> kEmojiRanges[] = {
    {0x231A, 0x231B}, {0x2328, 0x2328}, {0x23CF, 0x23CF},   {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},
    {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0},   {0x25FB, 0x25FE}, {0x2600, 0x27BF}, {0x2934, 0x2935},
    {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50},   {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF},
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::ranges::find(list, word) != list.end();
}

bool is_word_char(char32_t c) {
    // Apostrophes hold "aujourd'hui" together, while a hyphen separates: "avez-vous" gives "avez"
    // and "vous", and the second is found as formal.
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'\'' || c == U'\u2019') return true;
    return c >= 0xAA && core::base::is_alphabetic(c);
}

bool sets_sentence_start(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'\n' || c == U'\u2026'; }

bool is_formal(const Word& w) {
    if (listed(kFormalAsWritten, w.text)) return true;
    if (!w.starts_sentence && listed(kFormalMidSentence, w.text)) return true;
    return listed(kFormalLowered, core::base::to_lower(w.text));
}

bool is_informal(const Word& w) { return listed(kInformalLowered, core::base::to_lower(w.text)); }

bool is_emoji(char32_t c) {
    return std::ranges::any_of(kEmojiRanges, [c](const auto& r) { return c >= r.first && c <= r.second; });
}

}  // namespace

std::string_view source_name(SelectionSource source) {
    return source == SelectionSource::Clipboard ? "Clipboard" : "Automation";
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    // char_at moves i to the next character. Code points above 0xFFFF need a surrogate pair in
    // UTF-16, so "a" followed by U+1F600 measures 3 units.
    for (std::size_t i = 0; i < text.size();) units += core::base::char_at(text, i, &i) > 0xFFFF ? 2 : 1;
    return units;
}

SelectionSize check_selection_size(std::string text, SelectionSource source) {
    const std::size_t units = utf16_length(text);
    // Exactly kMaxSelectionUnits still passes. A refused selection comes back without its text but
    // with its length.
    if (units > kMaxSelectionUnits) return {SelectionSize::Kind::TooLong, {}, source, units};
    return {SelectionSize::Kind::Text, std::move(text), source, units};
}

bool same_text(std::string_view selection, std::string_view answer) {
    return core::base::trim_white(selection) == core::base::trim_white(answer);
}

AnswerCheck check_answer(std::string_view selection, std::string_view answer, std::string_view request) {
    if (!asks_about_address(request)) {
        const std::size_t sel_informal = informal_words(selection), ans_informal = informal_words(answer);
        const std::size_t sel_formal = formal_words(selection), ans_formal = formal_words(answer);
        // Only a change between none and some counts. One "du" becoming three passes; "Kommst du?"
        // becoming "Kommen Sie?" fails, and so does an answer that drops the address altogether.
        if ((sel_informal == 0) != (ans_informal == 0) || (sel_formal == 0) != (ans_formal == 0))
            return AnswerCheck::ChangedAddress;
    }
    // Fewer emojis, or the same number of different ones, pass.
    if (emoji_count(answer) > emoji_count(selection)) return AnswerCheck::AddedEmoji;
    return AnswerCheck::Fine;
}

std::string keep_outer_whitespace(std::string_view selection, std::string_view answer) {
    const std::string_view inner = core::base::trim_white(selection);
    if (inner.empty()) return std::string(answer);
    // `inner` is a view into `selection`, so the pointer distance is the length of the leading
    // white space. For "  hi\n" the lead is 2 and the tail starts at 2 + 2 = 4.
    const std::size_t lead = static_cast<std::size_t>(inner.data() - selection.data());
    std::string out(selection.substr(0, lead));
    out += core::base::trim_white(answer);
    out += selection.substr(lead + inner.size());
    return out;
}

std::vector<Word> words(std::string_view text) {
    std::vector<Word> out;
    bool sentence = true;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = core::base::char_at(text, i, &i);
        if (is_word_char(c)) {
            current.append(text.substr(at, i - at));
            continue;
        }
        // The finished word takes the flag that held before it; only then may the separator set
        // the flag for the next word. In "Ja. Sie" the full stop stores "Ja", clears the flag and
        // sets it again, so "Sie" opens a sentence. In the other order the clearing would undo the
        // full stop.
        if (!current.empty()) {
            out.push_back({std::move(current), sentence});
            current.clear();
            sentence = false;
        }
        if (sets_sentence_start(c)) sentence = true;
    }
    // A word that runs to the end of the text has no separator to store it.
    if (!current.empty()) out.push_back({std::move(current), sentence});
    return out;
}

std::size_t formal_words(std::string_view text) {
    const auto list = words(text);
    return static_cast<std::size_t>(std::ranges::count_if(list, is_formal));
}

std::size_t informal_words(std::string_view text) {
    const auto list = words(text);
    return static_cast<std::size_t>(std::ranges::count_if(list, is_informal));
}

std::size_t emoji_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) n += is_emoji(core::base::char_at(text, i, &i)) ? 1 : 0;
    return n;
}

}  // namespace velto::core::voice_edit
