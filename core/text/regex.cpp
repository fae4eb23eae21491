/*
 * Rewrites patterns into ICU's syntax, compiles them and runs searches over UTF-8 bytes, with
 * offsets counted in bytes throughout. A pattern passes through the translation, then ICU's
 * compiler, and ends as a shared immutable object; a Matcher binds it to one text and holds all
 * the state that changes while searching. Group offsets can be read only after a search that
 * succeeded, because each search records its outcome in the matcher's state. Replacement and
 * removal are loops or single steps over such a matcher, copying the stretches between matches.
 */
#include "core/text/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <atomic>
#include <stdexcept>

#include "core/base/log.h"
#include "core/base/panic.h"

namespace velto::core::text {

namespace {

std::atomic<std::uint64_t> compiled_count{0};

// The most work one search may do, in ICU's units of ten thousand matching steps (a few
// milliseconds each). A linear search of any text the pipeline sees stays far below it; a pattern
// that backtracks badly on some text gives up there instead of hanging the take, and the search
// reports no match.
constexpr int32_t kMatchTimeLimit = 5'000;

// A search that ran into any ICU error counts as no match, whatever `found` says; only the
// time-out is logged.
bool searched(bool found, UErrorCode status) {
    if (status == U_REGEX_TIME_OUT) core::base::log_warn("velto::text", "a text search gave up after its time limit");
    return found && U_SUCCESS(status);
}

// Wider than what is special outside brackets: "-" and "&" have a meaning inside a character set,
// and separator_class puts escaped characters into one.
bool is_meta(char c) {
    switch (c) {
        case '\\':
        case '.':
        case '+':
        case '*':
        case '?':
        case '(':
        case ')':
        case '|':
        case '[':
        case ']':
        case '{':
        case '}':
        case '^':
        case '$':
        case '#':
        case '&':
        case '-':
        case '~': return true;
        default: return false;
    }
}

}  // namespace

std::string regex_escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() + 8);
    for (char c : literal) {
        if (is_meta(c)) out += '\\';
        out += c;
    }
    return out;
}

// Copies the pattern in one pass, rewriting as it goes: `\s$` becomes `\p{White_Space}\z`.
std::string Regex::to_icu_syntax(std::string_view p) {
    // ICU differs from the pipeline's dialect in four places: its \s is not the White_Space
    // property, "$" also matches before a final line break, named groups have no "P", and "{"
    // inside a set opens a string. Everything else has the same meaning.
    std::string out;
    out.reserve(p.size() + 16);
    int depth = 0;  // nesting of character sets
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        // Escapes are consumed before brackets are looked at, so `\[` never changes `depth`, and
        // `\s` is translated inside a set too. A lone backslash at the very end falls through and
        // is copied.
        if (c == '\\' && i + 1 < p.size()) {
            char n = p[++i];
            if (n == 's')
                out += "\\p{White_Space}";
            else if (n == 'S')
                out += "\\P{White_Space}";
            else {
                out += '\\';
                out += n;
                // \p{..}, \P{..}, \x{..}, \N{..}: the braces belong to the escape.
                if ((n == 'p' || n == 'P' || n == 'x' || n == 'N') && i + 1 < p.size() && p[i + 1] == '{') {
                    // For `\p{L}`, i is 1 at the "p" and close is 4, so the three characters `{L}`
                    // are copied and the loop goes on behind them. Without a closing brace the
                    // rest of the pattern is copied as it stands.
                    std::size_t close = p.find('}', i + 1);
                    if (close == std::string_view::npos) close = p.size() - 1;
                    out.append(p.substr(i + 1, close - i));
                    i = close;
                }
            }
            continue;
        }
        // Inside a set "$" and "(" are plain characters, so the rewrites further down must not see
        // them.
        if (depth > 0) {
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '{' || c == '}') {
                out += '\\';
            }
            out += c;
            continue;
        }
        if (c == '[') {
            depth = 1;
            out += c;
            // A "]" first in a set (after an optional "^") is a literal.
            if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
            // `[^]a]` becomes `[^\]a]`. Skipping the bracket here keeps it from closing the set in
            // the branch above.
            if (i + 1 < p.size() && p[i + 1] == ']') {
                out += "\\]";
                ++i;
            }
            continue;
        }
        if (c == '$') {
            out += "\\z";
            continue;
        }
        // Three characters are skipped here and the loop's own increment skips the fourth.
        if (c == '(' && p.substr(i, 4) == "(?P<") {
            out += "(?<";
            i += 3;
            continue;
        }
        out += c;
    }
    return out;
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, Letters letters) {
    std::string icu_form = to_icu_syntax(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, icu_form.data(), static_cast<int64_t>(icu_form.size()), &status);
    uint32_t flags = letters == Letters::IgnoreCase ? UREGEX_CASE_INSENSITIVE : 0;
    icu::RegexPattern* compiled = icu::RegexPattern::compile(&ut, flags, parse_error, status);
    utext_close(&ut);
    // One check is enough for both ICU calls, since an ICU function does nothing when handed a
    // status that already holds a failure.
    if (U_FAILURE(status)) {
        delete compiled;
        std::string message = u_errorName(status);
        // The offset counts in the translated pattern, where a single `\s` has grown from 2 to 15
        // characters.
        if (parse_error.offset >= 0) message += " at offset " + std::to_string(parse_error.offset);
        return std::unexpected(message);
    }
    compiled_count.fetch_add(1, std::memory_order_relaxed);
    Regex r;
    r.compiled_ = std::shared_ptr<const icu::RegexPattern>(compiled);
    // Keeps the caller's spelling, not the ICU form, for pattern().
    r.source_ = std::string(pattern);
    UErrorCode probe = U_ZERO_ERROR;
    // ICU gives the group count through a matcher, so one is made without a text just to ask. If
    // that fails the count is 0.
    std::unique_ptr<icu::RegexMatcher> m(compiled->matcher(probe));
    r.groups_ = U_SUCCESS(probe) ? m->groupCount() : 0;
    return r;
}

std::uint64_t Regex::compilations() { return compiled_count.load(std::memory_order_relaxed); }

struct Matcher::State {
    UText text = UTEXT_INITIALIZER;
    std::unique_ptr<icu::RegexMatcher> matcher;
    bool matched = false;
};

// Nothing is copied: the matcher reads the caller's bytes and ICU's matcher refers to the compiled
// pattern, so the text and a Regex sharing that pattern must outlive this object.
Matcher::Matcher(const Regex& regex, std::string_view text) : state_(std::make_unique<State>()), text_(text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&state_->text, text.data(), static_cast<int64_t>(text.size()), &status);
    state_->matcher.reset(regex.compiled_->matcher(status));
    if (U_SUCCESS(status)) state_->matcher->setTimeLimit(kMatchTimeLimit, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("regex matcher: ") + u_errorName(status));
    state_->matcher->reset(&state_->text);
}

Matcher::~Matcher() {
    // The matcher goes before the text it reads through is closed.
    state_->matcher.reset();
    utext_close(&state_->text);
}

bool Matcher::find(std::size_t from) {
    UErrorCode status = U_ZERO_ERROR;
    // An offset equal to the size is allowed, since an empty match can sit at the end: on a 3-byte
    // text find(3) searches and find(4) fails.
    if (from > text_.size()) return state_->matched = false;
    const bool found = state_->matcher->find(static_cast<int64_t>(from), status);
    state_->matched = searched(found, status);
    return state_->matched;
}

bool Matcher::find_next() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = state_->matcher->find(status);
    state_->matched = searched(found, status);
    return state_->matched;
}

std::size_t Matcher::start(int g) const {
    if (!state_->matched) return std::string_view::npos;
    UErrorCode status = U_ZERO_ERROR;
    int64_t s = state_->matcher->start64(g, status);
    // ICU reports -1 for a group that took no part and an error for a group number the pattern
    // lacks; both become npos.
    return (U_FAILURE(status) || s < 0) ? std::string_view::npos : static_cast<std::size_t>(s);
}

std::size_t Matcher::end(int g) const {
    if (!state_->matched) return std::string_view::npos;
    UErrorCode status = U_ZERO_ERROR;
    int64_t e = state_->matcher->end64(g, status);
    return (U_FAILURE(status) || e < 0) ? std::string_view::npos : static_cast<std::size_t>(e);
}

// The view points into the searched text. It is empty both for a group that took no part and for
// one that matched nothing; participated() tells them apart.
std::string_view Matcher::group(int g) const {
    std::size_t s = start(g);
    if (s == std::string_view::npos) return {};
    return text_.substr(s, end(g) - s);
}

bool Regex::is_match(std::string_view text) const {
    // Each call has its own matcher, so concurrent calls on one Regex share only the immutable
    // pattern.
    Matcher m(*this, text);
    return m.find(0);
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
    Matcher m(*this, text);
    if (!m.find(0)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // End of the last replaced match. Replacing `(\d)` by "<$1>" in "a1b2" appends "a", "<1>",
    // then "b", "<2>", with `copied` going 0, 2, 4.
    std::size_t copied = 0;
    do {
        out.append(text.substr(copied, m.start() - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c != '$' || i + 1 >= replacement.size()) {
                out += c;
                continue;
            }
            if (replacement[i + 1] == '$') {
                out += '$';
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            bool braced = replacement[j] == '{';
            if (braced) ++j;
            int group = -1;
            // Takes every digit that follows, so "$12" means group 12; "${1}2" is group 1 followed
            // by a "2".
            while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9') {
                group = (group < 0 ? 0 : group * 10) + (replacement[j] - '0');
                ++j;
            }
            // With no digits or no closing brace, the "$" is ordinary text and the characters
            // behind it are handled one by one: "${1x" comes out unchanged.
            if (group < 0 || (braced && (j >= replacement.size() || replacement[j] != '}'))) {
                out += c;
                continue;
            }
            if (braced) ++j;
            out.append(m.group(group));
            // The loop's increment then lands on j, the first character behind the reference.
            i = j - 1;
        }
        copied = m.end();
    } while (m.find_next());
    out.append(text.substr(copied));
    return out;
}

Regex fixed_regex(std::string_view pattern) {
    auto compiled = Regex::compile(pattern);
    // The dereference below relies on panic not returning.
    if (!compiled) base::panic("a fixed regular expression does not compile");
    return std::move(*compiled);
}

std::string remove_first_match(const Regex& regex, std::string_view text) {
    Matcher m(regex, text);
    if (!m.find(0)) return std::string(text);
    // The two sides are joined as they are, so white space on both sides of the match stays.
    std::string out(text.substr(0, m.start()));
    out.append(text.substr(m.end()));
    return out;
}

}  // namespace velto::core::text
