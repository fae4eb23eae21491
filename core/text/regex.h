#pragma once
// Regular expressions over UTF-8 text, through ICU. Patterns are written in the dialect the text
// pipeline uses everywhere (Unicode \s, \w, \b, \p{..}, (?P<name>..), "$" as the end of the whole
// text); `Regex::compile` maps that dialect onto ICU's before compiling. Offsets are byte offsets
// into the searched UTF-8 text. A compiled pattern is immutable and shared between threads; copies
// of a `Regex` share one compiled pattern.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace velto::core::text {

class Regex {
public:
    enum class Letters : bool { MatchCase, IgnoreCase };
    // Compiles `pattern`, ignoring letter case when asked. The error text is ICU's.
    static std::expected<Regex, std::string> compile(std::string_view pattern, Letters letters = Letters::MatchCase);

    // How many patterns this process has compiled so far (every `compile` call that succeeded).
    static std::uint64_t compilations();

    // The ICU form of a pattern in the pipeline's dialect.
    static std::string to_icu_syntax(std::string_view pattern);

    const std::string& pattern() const { return source_; }
    int group_count() const { return groups_; }
    // Whether the pattern matches anywhere in `text`.
    bool is_match(std::string_view text) const;
    // Every match replaced by `replacement`, in which "$N" or "${N}" stands for group N ("$$" for "$").
    std::string replace_all(std::string_view text, std::string_view replacement) const;

private:
    friend class Matcher;
    std::shared_ptr<const icu::RegexPattern> compiled_;
    std::string source_;
    int groups_ = 0;
};

// One search session of a pattern over one text. Searches may start at any offset; "^", "\b" and
// look-behind still see the text before it.
class Matcher {
public:
    Matcher(const Regex& regex, std::string_view text);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The leftmost match that starts at or after `from`.
    bool find(std::size_t from);
    // The next match after the previous one (an empty match moves on by one character).
    bool find_next();
    // Offsets of group `g` of the last match (0: the whole match); npos when it took no part.
    std::size_t start(int g = 0) const;
    std::size_t end(int g = 0) const;
    bool participated(int g) const { return start(g) != std::string_view::npos; }
    std::string_view group(int g = 0) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string_view text_;
};

// A literal text as a pattern that matches it exactly (meta characters escaped).
std::string regex_escape(std::string_view literal);

// Compiles a pattern the program itself fixes, as written (no case folding); one that does not
// compile is a programming error and panics.
Regex fixed_regex(std::string_view pattern);

// The text without the first match of the pattern; the text itself when nothing matches.
std::string remove_first_match(const Regex& regex, std::string_view text);

}  // namespace velto::core::text
