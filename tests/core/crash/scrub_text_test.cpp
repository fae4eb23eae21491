#include "core/crash/scrub_text.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace velto::core::crash {
namespace {

TEST(ScrubText, RulesRemoveCredentialsTokensAndAddresses) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"request: Authorization: Bearer abc.DEF-123", "request: Authorization: [removed]"},
        {"proxy-authorization=Basic xyz", "proxy-authorization=[removed]"},
        {"COOKIE : a=b; c=d\nnext line stays", "COOKIE : [removed]\nnext line stays"},
        {"Set-Cookie=sid=1\r\nkept", "Set-Cookie=[removed]\r\nkept"},
        {"sent bearer   tok_en+/=~.9 then", "sent Bearer [removed] then"},
        {"https://x.test/cb?code=abc&state=xyz&lang=en#frag",
         "https://x.test/cb?code=[removed]&state=[removed]&lang=en#frag"},
        {"u?X-Amz-Signature=ab12 c", "u?X-Amz-Signature=[removed] c"},
        {"p;token=t1#id_token=t2&sig=s", "p;token=[removed]#id_token=[removed]&sig=[removed]"},
        {"?codes=keep&access_token=t", "?codes=keep&access_token=[removed]"},
        {"com.velto.dictation://offer-meeting/0aF9e", "com.velto.dictation://offer-meeting/[removed]"},
        {"offer-meeting/xyz", "offer-meeting/xyz"},
        {"mail Ann.Lee+x@mail.Example.co.uk now", "mail [address] now"},
        {"a@b.c and user@host and x@y.z1", "a@b.c and user@host and x@y.z1"},
        {"two a@b.io, c@d.org", "two [address], [address]"},
        {"nothing to see here", "nothing to see here"},
        // Unicode word boundary: a letter before the name is part of the word.
        {"éauthorization: x", "éauthorization: x"},
        {"– Authorization:\u00a0secret", "– Authorization:\u00a0[removed]"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_text(c.in).str(), c.out) << c.in;
}

TEST(ScrubText, TokensInOtherShapesAreRemovedToo) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP 400 (bearer:sekrit1)", "HTTP 400 (Bearer [removed])"},
        {R"(auth Bearer "sekrit2" sent)", "auth Bearer [removed] sent"},
        {R"(body {"token":"sek\"rit3","ok":1})", R"(body {"token":"[removed]","ok":1})"},
        {R"({"access_token" : "a1", "refresh_token":"r2", "id_token":"i3"})",
         R"({"access_token" : "[removed]", "refresh_token":"[removed]", "id_token":"[removed]"})"},
        {"x-mirt-dev-session: sekrit4\nnext", "x-mirt-dev-session: [removed]\nnext"},
        {"X-Mirt-Dev-Session=sekrit5", "X-Mirt-Dev-Session=[removed]"},
        {R"({"tokens":"kept","token":7})", R"({"tokens":"kept","token":7})"},
        {R"({"sessionToken":"sekrit6","user":{}})", R"({"sessionToken":"[removed]","user":{}})"},
        {"login password=sekrit7 done", "login password=[removed] done"},
        {"u?API_KEY=sekrit8&x=1", "u?API_KEY=[removed]&x=1"},
        {"my_password=sekrit9 passwords=kept", "my_password=[removed] passwords=kept"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    // An unterminated member stays as it is and costs linear time.
    const std::string open = R"({"token":")" + std::string(1'000'000, 'a');
    EXPECT_FALSE(scrub_text(open).changed());
}

TEST(ScrubText, SecretsInEveryShapeSeenInLogs) {
    const std::pair<std::string, std::string> cases[] = {
        // Secret JSON members.
        {R"(body {"password":"hunter2","name":"a"})", R"(body {"password":"[removed]","name":"a"})"},
        {R"({"apiKey": "k-123", "api_key":"k2"})", R"({"apiKey": "[removed]", "api_key":"[removed]"})"},
        {R"({"client_secret":"s1","mirt_id_token":"t1"})",
         R"({"client_secret":"[removed]","mirt_id_token":"[removed]"})"},
        // Headers and settings.
        {"x-api-key: k-456\nnext", "x-api-key: [removed]\nnext"},
        {"X-Api-Key=k7", "X-Api-Key=[removed]"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: [removed]"},
        {R"(headers {"Authorization": "Basic dXNlcjpwYXNz"})", R"(headers {"Authorization": [removed])"},
        {R"(("authorization", "Basic dXNlcjpwYXNz"))", R"(("authorization", "Basic [removed]"))"},
        {"sent basic QWxhZGRpbjpvcGVuIHNlc2FtZQ== to", "sent Basic [removed] to"},
        {"the basic settings and Basic Mode stay", "the basic settings and Basic Mode stay"},
        // Parameters, also without an address around them.
        {"GET /cb?sessionToken=s-1&x=2", "GET /cb?sessionToken=[removed]&x=2"},
        {"cookie jar: mirt_id_token=t-2; other", "cookie jar: mirt_id_token=[removed] other"},
        {"set mirt_id_token=t-3 now", "set mirt_id_token=[removed] now"},
        {"u?apiKey=k8&x=1 and api-key=k9", "u?apiKey=[removed]&x=1 and api-key=[removed]"},
        {"tokens=kept token_count=3", "tokens=kept token_count=3"},
        // Addresses in any script: nothing of them is left.
        {"mail jürgen.müller@exämple.de now", "mail [address] now"},
        {"from ñandú@correo.es", "from [address]"},
        {"到 用户@例子.中国 了", "到 [address] 了"},
        {"é@x.org", "[address]"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    // A long run of name characters before "=" stays linear.
    const std::string run(1'000'000, 'a');
    EXPECT_FALSE(scrub_text(run + "=x").changed());
    EXPECT_FALSE(scrub_text("basic " + std::string(1'000'000, 'A')).changed());
}

// Every shape a secret has been seen in: JSON, single-quoted, key: value and key=value, in any
// letter case, and the bare forms of tokens and addresses.
TEST(ScrubText, EverySecretShapeInOneTable) {
    const std::pair<std::string, std::string> cases[] = {
        // Settings written as key: value or key = value.
        {"password: hunter2 next", "password: [removed] next"},
        {"PASSWORD = hunter2", "PASSWORD = [removed]"},
        {"Password:hunter2", "Password:[removed]"},
        {"db_password = 'a b c' kept", "db_password = [removed] kept"},
        {R"(client_secret: "s e c" kept)", "client_secret: [removed] kept"},
        {"sessionToken= t-1", "sessionToken= [removed]"},
        // Members in JSON and in single quotes, in any case.
        {R"({'sessionToken': 'tok-1', 'user': 'x'})", R"({'sessionToken': '[removed]', 'user': 'x'})"},
        {R"({'PASSWORD':'it''s'})", R"({'PASSWORD':'[removed]''s'})"},
        {R"({"Password": "hunter2"})", R"({"Password": "[removed]"})"},
        {R"({'api_key': "k'1"})", R"({'api_key': "[removed]"})"},
        // The code, state and nonce of a sign-in; a service error code stays.
        {R"({"code":"4/0AX4XfWhAbC","state":"Zk3_x-9q"})", R"({"code":"[removed]","state":"[removed]"})"},
        {R"({'code': 'AbC123'})", R"({'code': '[removed]'})"},
        {R"({"nonce":"n-0a1b"})", R"({"nonce":"[removed]"})"},
        {R"({"code":"recording_trashed","state":"ready"})", R"({"code":"recording_trashed","state":"ready"})"},
        {R"({"CODE":"rate.limited"})", R"({"CODE":"rate.limited"})"},
        // Parameters of an address.
        {"GET /v1/x?key=AIzaSy-k1&y=2", "GET /v1/x?key=[removed]&y=2"},
        {"u?a=1&KEY=k2#f", "u?a=1&KEY=[removed]#f"},
        {"u?keys=kept&monkey=kept", "u?keys=kept&monkey=kept"},
        // Bearer credentials written in an address or holding other characters.
        {"u?auth=Bearer%20tok-1&x=2", "u?auth=Bearer [removed]&x=2"},
        {"sent Bearer tok!X then", "sent Bearer [removed] then"},
        {"sent bearer t0k$%^*!~ then", "sent Bearer [removed] then"},
        {"bearer:'single'", "Bearer [removed]"},
        // A bare web token: three base64url parts.
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.c2lnbmF0dXJl done", "jwt [removed] done"},
        {"t=eyJhbGciOiJub25lIn0.eyJzdWIiOjF9. end", "t=[removed] end"},  // unsigned
        {"file eyJ.a.b and name.with.dots stay", "file eyJ.a.b and name.with.dots stay"},
        // Addresses with a fullwidth at sign or full stops.
        {"mail ann\uFF20example.com now", "mail [address] now"},
        {"mail ann@example\uFF0Ecom now", "mail [address] now"},
        {"\u7528\u6237\uFF20\u4F8B\u5B50\u3002\u4E2D\u56FD", "[address]"},
        // What is not a secret stays.
        {"state: ready, code: 3, tokens: 5", "state: ready, code: 3, tokens: 5"},
        {"the bearer of news", "the bearer of news"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    // Scrubbing again changes nothing more.
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(clean).str(), clean) << clean;
    // Long unterminated values stay linear.
    EXPECT_FALSE(scrub_text("{'token': '" + std::string(1'000'000, 'a')).changed());
    EXPECT_FALSE(scrub_text("eyJ" + std::string(1'000'000, 'a')).changed());
}

TEST(ScrubText, CleanTextIsTheArgumentItself) {
    const std::string text = "velto_core::config nothing secret";
    auto r = scrub_text(text);
    EXPECT_FALSE(r.changed());
    EXPECT_EQ(r.text().data(), text.data());
    auto changed = scrub_text("x@example.com");
    EXPECT_TRUE(changed.changed());
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
thread_local bool counted_thread = false;
void count_malloc(const volatile void*, std::size_t) {
    if (counting.load() && counted_thread) allocations.fetch_add(1);
}
void ignore_free(const volatile void*) {}

TEST(ScrubText, CleanTextAllocatesNothingOnceTheThreadIsSetUp) {
    // A fresh thread, so that other tests' threads do not count.
    std::thread([] {
        counted_thread = true;
        const std::string clean = "[2026-12-15T04:17:38Z INFO  velto_core::config] meeting: saved 3 parts\n";
        (void)scrub_text(clean);
        (void)scrub_text("first: ann@example.com");
        static bool installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free) != 0;
        ASSERT_TRUE(installed);
        counting = true;
        for (int i = 0; i < 10; ++i) EXPECT_FALSE(scrub_text(clean).changed());
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
    }).join();
}
#endif

TEST(ScrubText, MoreShapesOfSecretsGoAndALineOfEscapedQuotesStaysLinear) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"sessionToken": {"v":"X1"}, "n": 1})", R"({"sessionToken": [removed], "n": 1})"},
        {R"({"token": [["a","b"],["c"]]})", R"({"token": [removed]})"},
        {R"({"session\u0054oken": ["X1"]})", R"({"session\u0054oken": [removed]})"},
        {"u?auth=Bearer%0AX1y", "u?auth=Bearer [removed]"},
        {"code dev-code-0123456789abcdef01234567 sent", "code dev-code-[removed] sent"},
        {"handed app-0123456789abcdef0123456789abcdef over", "handed app-[removed] over"},
        {"cookie velto_app_bind=b1b2b3 next", "cookie velto_app_bind=[removed] next"},
        {"password: null, token=none.", "password: null, token=none."},
        {"open http://v0123456789abcdef0123.localhost:4711/x", "open http://v[removed].localhost:4711/x"},
        // Prose stays.
        {"BEARER OF NEWS", "BEARER OF NEWS"},
        {"Token: none", "Token: none"},
        {"an app-store and app-0123 stay", "an app-store and app-0123 stay"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    // Every quote of a line of escaped quotes starts a try of the escaped-name rule: each try is
    // bounded, so the line costs time linear in its length (a quadratic rule took minutes here).
    std::string line = R"({"note": ")";
    for (int i = 0; i < 200'000; ++i) line += "\\\"";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(scrub_text(line).changed());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(ScrubText, LaterRulesSeeEarlierOutput) {
    // Rule 1 already took the bearer value, so rule 2 has nothing left.
    EXPECT_EQ(scrub_text("authorization: bearer abc").str(), "authorization: [removed]");
    // An address inside a parameter value is gone with the value.
    EXPECT_EQ(scrub_text("?state=ann@example.com&x=bob@example.com").str(), "?state=[removed]&x=[address]");
}

TEST(ScrubText, LongRunsStayLinearAndMatchesResumeWhereTheLastEnded) {
    // A long run of address characters without a usable "@" must not take time quadratic in its length.
    const std::string run(2'000'000, 'a');
    EXPECT_EQ(scrub_text(run).changed(), false);
    EXPECT_EQ(scrub_text(run + "@x").changed(), false);
    EXPECT_EQ(scrub_text("a@b" + run + "@c.de").str(), "a@[address]");
    // A match that starts right where the previous one ended, inside a run of address characters.
    EXPECT_EQ(scrub_text("a@b.com.x@c.de").str(), "[address][address]");
    EXPECT_EQ(scrub_text("x a@b.co_y@z.org").str(), "x [address][address]");
}

// Forms a secret takes inside other texts (encoded in an address or a form, JSON inside a JSON
// text, a header folded onto the next line, settings without an address), and prose beside them
// that is no secret and stays as it was.
TEST(ScrubText, SecretsInsideOtherTextsGoAndProseStays) {
    const std::pair<std::string, std::string> cases[] = {
        // JSON and forms url-encoded in an address.
        {"u?state=%7B%22sessionToken%22%3A%22tok-1%22%7D&x=1", "u?state=[removed]&x=1"},
        {"body=%7B%22sessionToken%22%3A%22tok-2%22%2C%22a%22%3A1%7D",
         "body=%7B%22sessionToken%22%3A%22[removed]%22%2C%22a%22%3A1%7D"},
        {"next=%2Fcb%3Fcode%3Dc-3%26lang%3Den", "next=%2Fcb%3Fcode%3D[removed]%26lang%3Den"},
        {"form sessionToken%3Dtok-4%26x%3D1", "form sessionToken%3D[removed]%26x%3D1"},
        // JSON inside a JSON text.
        {R"({"body":"{\"sessionToken\":\"tok-5\",\"n\":1}"})",
         R"({"body":"{\"sessionToken\":\"[removed]\",\"n\":1}"})"},
        {R"("{\\\"password\\\": \\\"pw-6\\\"}")", R"("{\\\"password\\\": \\\"[removed]\\\"}")"},
        // Sign-in values and keys as settings, outside an address.
        {"callback code=c-7 state=s-8 nonce=n-9", "callback code=[removed] state=[removed] nonce=[removed]"},
        {"derived key=0a1b2c3d done", "derived key=[removed] done"},
        {R"({"key":"0a1b2c3d4e"})", R"({"key":"[removed]"})"},
        {R"({"code": 123456, "n": 2})", R"({"code": [removed], "n": 2})"},
        // A header whose value goes on on the next line.
        {"Authorization: Bearer\n  tok-10\nnext", "Authorization: [removed]\nnext"},
        {"Authorization:\tBearer\r\n\ttok-11", "Authorization:\t[removed]"},
        // Sessions in every name they go by.
        {"u?session=s-12&x=1 sid=s-13", "u?session=[removed]&x=1 sid=[removed]"},
        {"X-Mirt-Session: s-14\nnext", "X-Mirt-Session: [removed]\nnext"},
        {R"({"session":"s-15","sid":"s-16"})", R"({"session":"[removed]","sid":"[removed]"})"},
        {"signed in with dev-session-0a1b2c3d4e5f6a7b", "signed in with dev-session-[removed]"},
        // Addresses written encoded or with the small at sign.
        {"to=ann%40example.com&x=1", "to=[address]&x=1"},
        {"mail ann\uFE6Bexample.com now", "mail [address] now"},
        // What is no secret stays as it was.
        {"the bearer of news", "the bearer of news"},
        {"Bearer of bad news", "Bearer of bad news"},
        {"the key to it: keys=3, monkey=2, hotkey=ctrl", "the key to it: keys=3, monkey=2, hotkey=ctrl"},
        {"exit code: 3; state: ready; session: 2 of 3", "exit code: 3; state: ready; session: 2 of 3"},
        {R"({"code":"recording_trashed","key":"velto.done","code2":12})",
         R"({"code":"recording_trashed","key":"velto.done","code2":12})"},
        {R"({"body":"{\"code\":\"rate_limited\"}"})", R"({"body":"{\"code\":\"rate_limited\"}"})"},
        {R"({"code": 404})", R"({"code": 404})"},
        {"a header\n  folded line stays", "a header\n  folded line stays"},
        {"50%40 of them", "50%40 of them"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : cases) EXPECT_EQ(scrub_text(clean).str(), clean) << clean;
    // Long runs stay linear.
    EXPECT_EQ(scrub_text("%22token%22%3A%22" + std::string(1'000'000, 'a')).str(), "%22token%22%3A%22[removed]");
    EXPECT_FALSE(scrub_text(std::string(1'000'000, '\\') + "\"token").changed());
    EXPECT_EQ(scrub_text("next=%3Fcode%3D" + std::string(1'000'000, 'a')).str(), "next=%3Fcode%3D[removed]");
}

// The two-way table of shapes: each secret shape the cleaner takes, and beside them what it keeps
// (prose, and the shapes it cannot tell from other text, kept on purpose).
TEST(ScrubText, EncodedJsonCookieAndAddressShapesGoAndProseStays) {
    const std::pair<std::string, std::string> cleaned[] = {
        // Url-encoded headers, separators and white space, also encoded twice.
        {"h authorization%3A%20Bearer%20tok3nV4lue&x=1", "h authorization%3A%20[removed]"},
        {"h %22Authorization%22%3A%22Basic%20dXNlcjpwYXNz%22", "h %22Authorization%22%3A[removed]"},
        {"sent Bearer%09tok3nV4lue then", "sent Bearer [removed] then"},
        {"cb sessionToken%3A%20tok3nV4lue%26x%3D1", "cb sessionToken%3A%20[removed]%26x%3D1"},
        {"next=%253Fcode%253Dc0de9%2526x%253D1", "next=%253Fcode%253D[removed]%2526x%253D1"},
        {"dev-session%2Dab12cd34ef", "dev-session%2D[removed]"},
        {"u?next=%2Fdev-session-ab12cd34", "u?next=%2Fdev-session-[removed]"},
        // JSON in a form, with "+" for its spaces, and encoded twice.
        {"body=%7B%22sessionToken%22%3A+%22tok3n%22%7D", "body=%7B%22sessionToken%22%3A+%22[removed]%22%7D"},
        {"b=%257B%2522sessionToken%2522%253A%2522tok3n%2522%257D",
         "b=%257B%2522sessionToken%2522%253A%2522[removed]%2522%257D"},
        // JSON members: any name ending in state or nonce, arrays, names written with escapes.
        {R"({ "requestState" : "Zk3xQ9" })", R"({ "requestState" : "[removed]" })"},
        {R"({"sessionToken": ["tok1", "tok2"], "n": 1})", R"({"sessionToken": [removed], "n": 1})"},
        {R"({"sessionToken":"tok3n","n":1})", R"({"sessionToken":"[removed]","n":1})"},
        // Cookies and parameters by other names, and a bearer written as a setting.
        {"cookie jar mirt_session=s3ss10n; x", "cookie jar mirt_session=[removed] x"},
        {"GET /cb?auth=s3cr3t&x=1", "GET /cb?auth=[removed]&x=1"},
        {"Bearer=tok3nV4lue", "Bearer [removed]"},
        // Addresses without a dotted domain and with an invisible character before the at sign.
        {"to ann@localhost now", "to [address] now"},
        {"to ann@127.0.0.1 now", "to [address] now"},
        {"to ann\u200B@example.com now", "to [address] now"},
    };
    const std::pair<std::string, std::string> kept[] = {
        // Prose in any letter case.
        {"BEARER OF NEWS", "BEARER OF NEWS"},
        {"The Bearer Of News", "The Bearer Of News"},
        {R"({"meetingState":"recording"})", R"({"meetingState":"recording"})"},
        {"oauth=on and ann@host stay", "oauth=on and ann@host stay"},
        // Kept on purpose: a bare base64 token has no name that tells it from other text, and the
        // rest of a token split across lines is not known to be part of it.
        {"sent dGhpcyBpcyBhIHNlY3JldCB0b2tlbg== alone", "sent dGhpcyBpcyBhIHNlY3JldCB0b2tlbg== alone"},
        {"Bearer tok3n\nV4lue", "Bearer [removed]\nV4lue"},
    };
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : kept) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(clean).str(), clean) << clean;
}

// Values that hold brackets in their texts or nest deeper, cookie names as members and settings,
// and separators written encoded.
TEST(ScrubText, NestedValuesBindCookiesAndEncodedSeparatorsGo) {
    const std::pair<std::string, std::string> cleaned[] = {
        {R"({"sessionToken": {"v":"a}bX"}})", R"({"sessionToken": [removed]})"},
        {R"({"sessionToken": {"v":"a]}b"}, "n": 1})", R"({"sessionToken": [removed], "n": 1})"},
        {R"({"sessionToken": {"a": {"b": {"c": "x1"}}}, "n": 1})", R"({"sessionToken": [removed], "n": 1})"},
        {R"({"password": [[["p1", {"q": 2}]]], "n": 1})", R"({"password": [removed], "n": 1})"},
        {R"({"session\u0054oken": {"a": {"b": {"c": "x1"}}}, "n": 1})", R"({"session\u0054oken": [removed], "n": 1})"},
        {R"({"velto_app_bind": "b1nd-v4lue", "n": 1})", R"({"velto_app_bind": "[removed]", "n": 1})"},
        {R"({'mirt_session': 's3ss10n'})", R"({'mirt_session': '[removed]'})"},
        {"cookie velto_app_bind: b1nd-v4lue", "cookie velto_app_bind: [removed]"},
        {"open app%2D0123456789abcdef0123 now", "open app%2D[removed] now"},
        {"open app%252d0123456789abcdef0123 now", "open app%252d[removed] now"},
        {"sent Bearer%C2%A0tok3nV4lue then", "sent Bearer [removed] then"},
    };
    const std::pair<std::string, std::string> kept[] = {
        {R"({"note": {"v": "a}b"}, "n": 1})", R"({"note": {"v": "a}b"}, "n": 1})"},
        {"velto_app_bind is set; app%2Dname", "velto_app_bind is set; app%2Dname"},
    };
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : kept) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(clean).str(), clean) << clean;
    // An unclosed value stays linear.
    EXPECT_FALSE(scrub_text(R"({"sessionToken": )" + std::string(200'000, '{')).changed());
}

// Shapes a secret takes with nothing remembered: a number as a secret member's value, a bearer
// credential after any encoded space of Unicode, a key or the dev shell's view cookie by a longer name.
TEST(ScrubText, NumericSecretsEncodedSpacesAndLongerCookieNamesGo) {
    const std::pair<std::string, std::string> cleaned[] = {
        {R"({"sessionToken": 12345678901234567890})", R"({"sessionToken": [removed]})"},
        {R"({'apiKey':-98765432, "n": 1})", R"({'apiKey':[removed], "n": 1})"},
        {R"({"velto_app_bind": 20261215})", R"({"velto_app_bind": [removed]})"},
        {"sent Bearer%E2%80%83tok3nV4lue then", "sent Bearer [removed] then"},
        {"sent Bearer%e2%80%8Atok3nV4lue then", "sent Bearer [removed] then"},
        {"sent Bearer%E3%80%80tok3nV4lue then", "sent Bearer [removed] then"},
        {"sent Bearer%E2%80%AFtok3nV4lue then", "sent Bearer [removed] then"},
        {"sent Bearer%25E2%2580%2583tok3nV4lue then", "sent Bearer [removed] then"},
        {"sent Bearer%C2%85tok3nV4lue then", "sent Bearer [removed] then"},
        {"dsn?sentry_key=0123abcd4567ef&sentry_version=7", "dsn?sentry_key=[removed]&sentry_version=7"},
        {"Sentry sentry_key=0123abcd4567ef, sentry_version=7", "Sentry sentry_key=[removed] sentry_version=7"},
        {R"({"sentry_key": "0123abcd4567ef"})", R"({"sentry_key": "[removed]"})"},
        {"Cookie-line velto_view_52341=v13wT0ken; next", "Cookie-line velto_view_52341=[removed] next"},
        {"cookie velto_view_8080: v13wT0ken", "cookie velto_view_8080: [removed]"},
        {R"({"velto_view_52341": "v13wT0ken"})", R"({"velto_view_52341": "[removed]"})"},
    };
    const std::pair<std::string, std::string> kept[] = {
        {R"({"retryState": 1234, "tokens": 2048})", R"({"retryState": 1234, "tokens": 2048})"},
        {R"({"sessionToken": 123})", R"({"sessionToken": 123})"},
        {R"({"sort_key": "name"})", R"({"sort_key": "name"})"},
        {"Bearer%E2%80%8Bnothing", "Bearer%E2%80%8Bnothing"},
        {"the velto_view_ cookie is set", "the velto_view_ cookie is set"},
    };
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : kept) EXPECT_EQ(scrub_text(text).str(), clean) << text;
    for (const auto& [text, clean] : cleaned) EXPECT_EQ(scrub_text(clean).str(), clean) << clean;
}

TEST(ScrubText, RuleTableIsFixed) {
    ASSERT_EQ(log_rules().size(), 13u);
    EXPECT_EQ(log_rules()[0].replacement, "${1}${2}${3}[removed]");
    EXPECT_EQ(log_rules()[12].replacement, "[address]");
}

}  // namespace
}  // namespace velto::core::crash
