// The plural categories of whole counts, by the per-language rules velto's texts use (those of the
// CLDR plural rules for whole, non-negative counts, for the languages whose tables carry variants
// or whose counts read differently).
#include "app/ui/ui_words.h"

namespace velto::app::ui::ui_words {
namespace {

bool in(std::uint64_t v, std::uint64_t low, std::uint64_t high) { return v >= low && v <= high; }

}  // namespace

// The returned views point at string literals, so they stay valid after the call.
std::string_view plural_category(std::string_view language, std::uint64_t n) {
    const std::uint64_t i10 = n % 10;
    const std::uint64_t i100 = n % 100;
    const std::string_view fallback = n == 1 ? "one" : "other";
    // Only bare two-letter codes reach the rules; a longer tag such as "ru-RU" gets the plain
    // one/other split.
    if (language.size() != 2) return fallback;
    if (language == "ru" || language == "uk") {
        // The last two digits are checked as well: 21 is "one" and 22 "few", but 11, 12 and 111
        // are "many".
        if (i10 == 1 && i100 != 11) return "one";
        if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
        return "many";
    }
    if (language == "pl") {
        // Tests n itself, not its last digit, so 21 is "many" here while 22 is still "few".
        if (n == 1) return "one";
        if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
        return "many";
    }
    if (language == "cs" || language == "sk") {
        if (n == 1) return "one";
        if (in(n, 2, 4)) return "few";
        return "other";
    }
    if (language == "sl") {
        // Works on the last two digits, so 101 is "one" and 102 is "two".
        if (i100 == 1) return "one";
        if (i100 == 2) return "two";
        if (in(i100, 3, 4)) return "few";
        return "other";
    }
    if (language == "hr" || language == "sr") {
        if (i10 == 1 && i100 != 11) return "one";
        if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
        return "other";
    }
    if (language == "lt") {
        if (i10 == 1 && !in(i100, 11, 19)) return "one";
        if (in(i10, 2, 9) && !in(i100, 11, 19)) return "few";
        return "other";
    }
    if (language == "lv") {
        // Must come before the last-digit test: 11 ends in 1 but is "zero", as are 10 and 20,
        // while 21 is "one".
        if (i10 == 0 || in(i100, 11, 19)) return "zero";
        if (i10 == 1) return "one";
        return "other";
    }
    if (language == "ro") {
        if (n == 1) return "one";
        // 1 has already returned, so 101 is "few" here; 120 is "other".
        if (n == 0 || in(i100, 1, 19)) return "few";
        return "other";
    }
    if (language == "ar") {
        if (n == 0) return "zero";
        if (n == 1) return "one";
        if (n == 2) return "two";
        if (in(i100, 3, 10)) return "few";
        if (in(i100, 11, 99)) return "many";
        // Reached when the last two digits are 00, 01 or 02 and n is at least 100.
        return "other";
    }
    if (language == "he") {
        if (n == 1) return "one";
        if (n == 2) return "two";
        return "other";
    }
    return fallback;
}

}  // namespace velto::app::ui::ui_words
