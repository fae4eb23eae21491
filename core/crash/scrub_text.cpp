#include "core/crash/scrub_text.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/crash/known_secrets.h"

namespace velto::core::crash {
namespace {

// Every rule is case-insensitive, and "url-encoded" below means encoded once or more (%3A, %253A).
// Rule 1: a credential header or setting, also as a JSON or single-quoted member ("authorization":
// "Basic ..."), also url-encoded ("authorization%3A%20..."), to the end of the line and over the
// lines that continue it (they start with a space or a tab). Rule 2: a bearer credential, also
// written in an address ("Bearer%20...", "Bearer%09...", "Bearer%0A...", a no-break space "Bearer%C2%A0..." or any
// other space of Unicode, "Bearer%E2%80%83...") or as a setting ("Bearer=..."), and whatever characters its token holds
// up to a space, a quote or a closing mark; a word of letters in one case or capitalised after a space is prose ("the
// bearer of news", "BEARER OF NEWS") and stays. Rule 3: a basic credential (base64 of whole quads with a lower-case
// letter and an upper-case letter or digit, so that the word "basic" in a sentence stays). Rule 4: a secret parameter
// or setting: the sign-in, key, session, auth and signature parameters of an address, also url-encoded inside another
// address or form ("%3Fcode%3D...") and written alone
// ("code=..."), a session, auth, bind or key cookie by a longer name ("mirt_session=", "velto_app_bind: ",
// "sentry_key="), the dev shell's view cookie ("velto_view_<port>="), and any name
// that ends in token, password, secret or api key ("mirt_id_token=", "sessionToken=", "apiKey="), as name=value, name =
// value or name: value, also url-encoded (the word none or null as its value is prose: "Token: none"). Rule 5: a secret
// member, JSON or single-quoted, named as rule 4's or ending in state or nonce ("requestState"), a cookie's by a longer
// name ("velto_app_bind"), and the code, key and session of a sign-in (a value in the shape of the service's own codes,
// lower-case words, is an error code, a state or the name a longer key holds, "sort_key": "name", and stays). Rule 6:
// such a member whose value is an array or an object, with up to three levels nested in it (a bracket inside a quoted
// text is text). Rule 7: a member whose name is written with escapes ("session\u0054oken"): no name of a log's own
// needs them; its value a text, an array or an object. Rule 8: the members of rule 5 inside a text of JSON, an address
// or a form, their quotes escaped (\") or url-encoded (%22),
// "+" for a space. Rule 9: a member named as rule 5's but for a state, written as a number of four digits or more
// ({"sessionToken": 12345678}): a state may be a count. Rule 10: a development
// session token or sign-in code, also with its hyphen url-encoded, and a bare code of a web application's hand-over
// ("app-" and 16 or more hex digits, its hyphen also url-encoded). Rule 11: the token of a meeting offer, and the one
// in the dev shell's view host name ("v<hex>.localhost"). Rule 12: a bare JSON web token (three base64url parts, the
// first of a JSON header). Rule 13: an e-mail address, letters of any script included, also with a fullwidth or small
// at sign, an encoded one (%40), fullwidth full stops, an invisible character inside, or a host of the machine itself
// (localhost, an IPv4 address). A secret this process holds goes before the rules, whatever its shape
// (known_secrets.h); kept on purpose: any other base64 or token with no name or mark beside it (nothing tells it from
// other text), and the part of such a token that a line break split off.
constexpr std::array<LogRule, kLogRuleCount> kRules{{
    {R"re((?i)(?:\b|(%(?:25)*[0-9a-f]{2}))(authorization|proxy-authorization|cookie|set-cookie|x-mirt-dev-session|x-mirt-session|x-api-key|api-key)((?:["']|%(?:25)*22)?(?:\s|%(?:25)*(?:20|09)|\+)*(?:[:=]|%(?:25)*3[ad])(?:\s|%(?:25)*(?:20|09)|\+)*)[^\r\n]+(?:\r?\n[ \t]+[^\r\n]*)*)re",
     "${1}${2}${3}[removed]"},
    {R"re((?i)b(?<=\bb|%[0-9a-f]{2}b)earer(?:\s*[:=]\s*|\s+(?!(?-i:[a-z]{1,24}|[A-Z]{1,24}|[A-Z][a-z]{1,23})(?![^\s"'<>(){}\[\],;&]))|(?:%(?:25)*(?:20|09|0a|0b|0c|0d|c2%(?:25)*(?:a0|85)|e1%(?:25)*9a%(?:25)*80|e2%(?:25)*80%(?:25)*(?:8[0-9a]|a[89f])|e2%(?:25)*81%(?:25)*9f|e3%(?:25)*80%(?:25)*80)|\+)+)["']?[^\s"'<>(){}\[\],;&]+["']?)re",
     "Bearer [removed]"},
    {R"((?i)\bbasic(?:\s*:\s*|\s+)(?-i:(?=[A-Za-z0-9+/]*[a-z])(?=[A-Za-z0-9+/]*[A-Z0-9+/]))(?:[A-Za-z0-9+/]{4}){2,}(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?(?![A-Za-z0-9+/=]))",
     "Basic [removed]"},
    {R"re((?i)((?:[?&#;]|%(?:25)*(?:3F|26|23)|(?<![\p{L}\p{N}_.%-]))(?:code|state|nonce|ticket|key|session|sid|auth|sig|signature|x-amz-signature|x-amz-credential|x-amz-security-token|x-goog-signature|x-goog-credential)(?:=|%(?:25)*3D)|(?<![\p{L}\p{N}_.%-])(?:[A-Za-z0-9_-]*[_-](?:session|sid|auth|bind|key)|velto_view_[0-9]+)(?:\s|%(?:25)*(?:20|09))*(?:[:=]|%(?:25)*3[AD])(?:\s|%(?:25)*(?:20|09))*|(?:%[0-9A-Fa-f]{2}|(?<![\p{L}\p{N}_-]))[A-Za-z0-9_-]*(?:token|password|passwd|secret|api_key|apikey|api-key)(?:\s|%(?:25)*(?:20|09))*(?:[:=]|%(?:25)*3[AD])(?:\s|%(?:25)*(?:20|09))*)(?!Bearer \[removed\]|(?:none|null)(?![^&\s#,;.)]))(?:"(?:[^"\\]|\\.)*+"|'(?:[^'\\]|\\.)*+'|(?=[^&\s#])(?!%(?:25)*(?:26|23))[^&\s#%]*(?:%(?!(?:25)*(?:26|23))[^&\s#%]*)*))re",
     "${1}[removed]"},
    {R"re((?i)((["'])(?!(?:code|key|[A-Za-z0-9_-]*(?:state|nonce|(?<!api)[_-]key))["']\s*:\s*["'](?-i:[a-z]+(?:[_.][a-z]+)*)["'])(?:[A-Za-z0-9_-]*(?:token|password|passwd|secret|api[_-]?key|state|nonce)|[A-Za-z0-9_-]*[_-](?:session|sid|auth|bind|key)|velto_view_[0-9]+|code|key|session|sid)\2\s*:\s*)(["'])(?:[^"'\\]|\\.|(?!\3)["'])*+\3)re",
     "${1}${3}[removed]${3}"},
    {R"re((?i)((["'])(?:[A-Za-z0-9_-]*(?:token|password|passwd|secret|api_key|apikey|api-key|state|nonce)|[A-Za-z0-9_-]*[_-](?:session|sid|auth|bind|key)|velto_view_[0-9]+|code|key|session|sid)\2\s*:\s*)[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}])re",
     "${1}[removed]"},
    {R"re((?i)((["'])(?:[^"'\\\r\n]|\\[^u\r\n])*\\u[0-9a-f]{4}(?:[^"'\\\r\n]|\\.)*\2\s*:\s*)(?:(["'])(?:[^"'\\]|\\.|(?!\3)["'])*+\3|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}]))re",
     "${1}${3}[removed]${3}"},
    {R"re((?i)((%(?:25)*22|(?<!\\)\\+")(?!(?:code|key|[A-Za-z0-9_-]*(?:state|nonce|(?<!api)[_-]key))(?:%(?:25)*22|\\+")(?:\s|%(?:25)*20|\+)*+(?::|%(?:25)*3A)(?:\s|%(?:25)*20|\+)*+(?:%(?:25)*22|\\+")(?-i:[a-z]+(?:[_.][a-z]+)*)(?:%(?:25)*22|\\+"))(?:[A-Za-z0-9_-]*(?:token|password|passwd|secret|api_key|apikey|api-key|state|nonce)|[A-Za-z0-9_-]*[_-](?:session|sid|auth|bind|key)|velto_view_[0-9]+|code|key|session|sid)\2(?:\s|%(?:25)*20|\+)*+(?::|%(?:25)*3A)(?:\s|%(?:25)*20|\+)*+\2)[^\\%\r\n]*(?:(?:%(?!(?:25)*22)|\\+(?![\\"]))[^\\%\r\n]*)*)re",
     "${1}[removed]"},
    {R"re((?i)((["'])(?:[A-Za-z0-9_-]*(?:token|password|passwd|secret|api_key|apikey|api-key|nonce)|[A-Za-z0-9_-]*[_-](?:session|sid|auth|bind|key)|velto_view_[0-9]+|code|key|session|sid)\2\s*:\s*)-?[0-9]{4,}+(?![0-9.eE]))re",
     "${1}[removed]"},
    {R"re((?i)(?:(?<=%[0-9a-f]{2})|(?<![A-Za-z0-9_-]))((?:dev-session|dev-code)(?:-|%(?:25)*2d)|app(?:-|%(?:25)*2d)(?=[0-9a-f]{16,}+(?![A-Za-z0-9_-])))[A-Za-z0-9_-]++)re",
     "${1}[removed]"},
    {R"((?i)(offer-meeting/|(?<![A-Za-z0-9_.-])v(?=[0-9a-f]{16,}+\.localhost(?![A-Za-z0-9_-])))[0-9a-f]+)",
     "${1}[removed]"},
    {R"((?i)(?<![A-Za-z0-9_-])(?-i:eyJ)[A-Za-z0-9_-]{4,}+\.[A-Za-z0-9_-]{4,}+\.[A-Za-z0-9_-]*+)", "[removed]"},
    {R"re((?i)[\p{L}\p{M}\p{N}\p{Cf}._%+-]+(?:[@\x{FF20}\x{FE6B}]|%40)\p{Cf}*(?:[\p{L}\p{M}\p{N}\p{Cf}-]+(?:[.\x{FF0E}\x{3002}][\p{L}\p{M}\p{N}\p{Cf}-]+)*[.\x{FF0E}\x{3002}]\p{L}{2,}|[0-9]{1,3}(?:\.[0-9]{1,3}){3}(?![\p{N}.])|localhost(?![\p{L}\p{N}_-])))re",
     "[address]"},
}};

// What is compiled for each rule. The matcher backtracks, so the e-mail rule is compiled in an
// equivalent form that only starts a match at the start of a run of local-part characters (or
// where the previous match ended, which is where the leftmost match of the plain form can start):
// without it a long run of such characters costs time quadratic in its length. The secret parameter's
// name starts only at the start of a run of name characters for the same reason, and an escaped
// quote at the start of a run of backslashes. A value is read by greedy runs of one character set
// (the matcher keeps no state per character of those; a possessive run would, and a long value
// then overflows its stack and is left in place). A name written with escapes is read up to 64
// characters on either side of its first escape: every quote of a line of escaped quotes starts
// a try, and a name read to the line's end from each made the rule quadratic in the line's length.
constexpr std::array<std::string_view, kLogRuleCount> kCompiled{
    kRules[0].expression,
    kRules[1].expression,
    kRules[2].expression,
    kRules[3].expression,
    kRules[4].expression,
    kRules[5].expression,
    R"re((?i)((["'])(?:[^"'\\\r\n]|\\[^u\r\n]){0,64}+\\u[0-9a-f]{4}(?:[^"'\\\r\n]|\\.){0,64}+\2\s*:\s*)(?:(["'])(?:[^"'\\]|\\.|(?!\3)["'])*+\3|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|[\[{](?:"(?:[^"\\\r\n]|\\.)*+"|'(?:[^'\\\r\n]|\\.)*+'|[^{}\[\]"'\r\n]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}]|["'])*+[\]}]))re",
    kRules[7].expression,
    kRules[8].expression,
    kRules[9].expression,
    kRules[10].expression,
    kRules[11].expression,
    R"re((?i)(?:\G|(?<![\p{L}\p{M}\p{N}\p{Cf}._%+-]))[\p{L}\p{M}\p{N}\p{Cf}._%+-]+(?:[@\x{FF20}\x{FE6B}]|%40)\p{Cf}*(?:[\p{L}\p{M}\p{N}\p{Cf}-]+(?:[.\x{FF0E}\x{3002}][\p{L}\p{M}\p{N}\p{Cf}-]+)*[.\x{FF0E}\x{3002}]\p{L}{2,}|[0-9]{1,3}(?:\.[0-9]{1,3}){3}(?![\p{N}.])|localhost(?![\p{L}\p{N}_-])))re",
};

// A replacement as literal pieces and group references.
struct Piece {
    std::string literal;
    int group = 0;  // > 0: the text of that group
};

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::vector<Piece> pieces;
};

std::vector<Piece> parse_replacement(std::string_view r) {
    std::vector<Piece> out;
    std::string literal;
    for (std::size_t i = 0; i < r.size();) {
        if (r.substr(i).starts_with("${")) {
            const auto close = r.find('}', i);
            if (!literal.empty()) out.push_back({std::move(literal), 0});
            literal.clear();
            out.push_back({{}, std::atoi(std::string(r.substr(i + 2, close - i - 2)).c_str())});
            i = close + 1;
        } else {
            literal.push_back(r[i++]);
        }
    }
    if (!literal.empty()) out.push_back({std::move(literal), 0});
    return out;
}

// Compiled once per process; a rule that does not compile is a defect of the program.
const std::vector<CompiledRule>& compiled_rules() {
    static const std::vector<CompiledRule>* rules = [] {
        auto* v = new std::vector<CompiledRule>();
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            const auto& rule = kRules[i];
            const std::string_view expression = kCompiled[i];
            UErrorCode status = U_ZERO_ERROR;
            UParseError pe;
            std::unique_ptr<icu::RegexPattern> p(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                               expression.data(), static_cast<int32_t>(expression.size()))),
                                           0, pe, status));
            if (U_FAILURE(status) || !p) {
                std::fputs("valid log rule\n", stderr);
                std::abort();
            }
            v->push_back({std::move(p), parse_replacement(rule.replacement)});
        }
        return v;
    }();
    return *rules;
}

// A set of matchers and the text wrapper they read. Sets are lent from a pool and given back, so
// that a clean text needs no allocation once the pool holds a set for each thread scrubbing at the
// same time. (Not thread_local: on mingw a thread's storage may be freed before its objects are
// destroyed, which crashed every logging thread at its end.)
struct MatcherSet {
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    UText text = UTEXT_INITIALIZER;

    MatcherSet() {
        for (const auto& rule : compiled_rules()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> m(rule.pattern->matcher(status));
            if (U_FAILURE(status) || !m) {
                std::fputs("valid log rule\n", stderr);
                std::abort();
            }
            matchers.push_back(std::move(m));
        }
    }
    ~MatcherSet() { utext_close(&text); }
};

class MatcherPool {
public:
    std::unique_ptr<MatcherSet> take() {
        {
            std::lock_guard lock(mu_);
            if (!free_.empty()) {
                auto set = std::move(free_.back());
                free_.pop_back();
                return set;
            }
        }
        return std::make_unique<MatcherSet>();
    }
    void give_back(std::unique_ptr<MatcherSet> set) {
        std::lock_guard lock(mu_);
        free_.push_back(std::move(set));
    }

private:
    std::mutex mu_;
    std::vector<std::unique_ptr<MatcherSet>> free_;
};

// Never destroyed: threads may still log while the process ends.
MatcherPool& matcher_pool() {
    static auto* pool = new MatcherPool;
    return *pool;
}

// A set lent for one scrub.
class LentMatchers {
public:
    LentMatchers() : set_(matcher_pool().take()) {}
    ~LentMatchers() { matcher_pool().give_back(std::move(set_)); }
    LentMatchers(const LentMatchers&) = delete;
    LentMatchers& operator=(const LentMatchers&) = delete;
    MatcherSet& operator*() { return *set_; }

private:
    std::unique_ptr<MatcherSet> set_;
};

// Points the matcher at the text. Returns false when ICU refused it.
bool reset(MatcherSet& tm, icu::RegexMatcher& m, std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&tm.text, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) return false;
    m.reset(&tm.text);
    return true;
}

// Every match of the rule replaced; nothing when there is none.
std::optional<std::string> apply(MatcherSet& tm, icu::RegexMatcher& m, const CompiledRule& rule, std::string_view s) {
    if (!reset(tm, m, s) || !m.find()) return std::nullopt;
    std::string out;
    out.reserve(s.size());
    int64_t copied = 0;
    do {
        UErrorCode status = U_ZERO_ERROR;
        const int64_t start = m.start64(status);
        const int64_t end = m.end64(status);
        if (U_FAILURE(status)) break;
        out.append(s.data() + copied, static_cast<std::size_t>(start - copied));
        for (const auto& piece : rule.pieces) {
            if (piece.group == 0) {
                out += piece.literal;
                continue;
            }
            UErrorCode gs = U_ZERO_ERROR;
            const int64_t gs0 = m.start64(piece.group, gs);
            const int64_t ge0 = m.end64(piece.group, gs);
            if (U_SUCCESS(gs) && gs0 >= 0) out.append(s.data() + gs0, static_cast<std::size_t>(ge0 - gs0));
        }
        copied = end;
    } while (m.find());
    out.append(s.data() + copied, s.size() - static_cast<std::size_t>(copied));
    return out;
}

}  // namespace

const std::array<LogRule, kLogRuleCount>& log_rules() { return kRules; }

Scrubbed scrub_text(std::string_view text) { return scrub_text(text, RecordStart{}); }

Scrubbed scrub_text(std::string_view text, RecordStart record) {
    LentMatchers lent;
    auto& tm = *lent;
    const auto& rules = compiled_rules();
    // The secrets this process holds go first, while the names and marks the rules read are still
    // beside them.
    std::optional<std::string> current = remove_remembered_secrets(text, record);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        std::string_view now = current ? std::string_view(*current) : text;
        if (auto changed = apply(tm, *tm.matchers[i], rules[i], now)) current = std::move(changed);
    }
    if (current) return Scrubbed(std::move(*current));
    return Scrubbed(text);
}

}  // namespace velto::core::crash
