#pragma once
// The fixed rules that remove credentials (headers, bearer and basic credentials, secret
// parameters, cookies, settings and members in JSON or single quotes, also escaped or url-encoded
// once or twice, session and bare web tokens), one-time sign-in values, meeting-offer tokens and
// e-mail addresses (the machine's own hosts among them) from a text, in any letter case, and every
// secret the process remembered (known_secrets.h). The log writer runs every line
// through them, and crash reports pass through them before they are kept or sent.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/crash/known_secrets.h"

namespace velto::core::crash {

struct LogRule {
    std::string_view expression;
    // "${1}" and "${2}" stand for the text of the first and second group.
    std::string_view replacement;
};

// The rule table in the order the rules run. Compiled on first use by scrub_text, once per process.
inline constexpr std::size_t kLogRuleCount = 13;
const std::array<LogRule, kLogRuleCount>& log_rules();

// The cleaned text: a view of the argument itself when no rule matched (nothing copied), or the
// changed text.
class Scrubbed {
public:
    explicit Scrubbed(std::string_view original) : view_(original) {}
    explicit Scrubbed(std::string changed) : owned_(std::move(changed)) {}
    bool changed() const { return owned_.has_value(); }
    std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }
    std::string str() const { return std::string(text()); }

private:
    std::string_view view_;
    std::optional<std::string> owned_;
};

// Runs each rule in order over the text (every non-overlapping match, left to right; later rules
// see the output of earlier ones). The text must be valid UTF-8. A clean text costs no allocation.
Scrubbed scrub_text(std::string_view text);
// The same for a log record's line: its own text starts at `record.at` (known_secrets.h).
Scrubbed scrub_text(std::string_view text, RecordStart record);

}  // namespace velto::core::crash
