/*
 * Pins down the decisions the bridge takes around one request, using literal inputs and no
 * network. An address and method are first sorted into a kind. Header lists then decide what
 * travels out and what comes back, and the status and body type of an answer can change a network
 * block state that the service layer holds. Further tests cover log-style route patterns, upload
 * sessions found in answers, stream detection, time limits and the shape of replies. The functions
 * under test work on their arguments alone, except for that block state, which its test has to put
 * back.
 */
#include "core/bridge/requests.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/url.h"
#include "core/service/error.h"

namespace velto::core::bridge {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Kind = RequestKind::Kind;

// Unwraps the parse result with value(), so the text given here must parse as an absolute URL.
boost::urls::url url(std::string_view text) { return base::parse_absolute_url(text).value(); }

// The API origin has no path and no written port. The cases below depend on that: an address with
// ":443" still matches it, because 443 is the default port of https.
const boost::urls::url kApi = url("https://api.velto.test");

// Three outcomes are told apart: calls to the API origin, a fixed set of routes on
// velto.localhost, and refusal for the rest, which includes text that is no URL.
TEST(ClassifyRequest, SortsApiCallsLocalRoutesAndEverythingElse) {
    struct Case {
        std::string_view method;
        std::string_view address;
        Kind kind;
    };
    // Letter case matters differently in each part. Scheme and host match in any case, the method
    // must be upper case ("get" is refused), and "/V1/me" is refused because the path prefix is
    // exact. The two sign-out paths are matched more loosely: other letter case, a trailing slash
    // and "%2D" for "-" still give NoContent, so a sign-out in a variant spelling is not forwarded
    // as an ordinary API call. Only POST is caught this way; GET on the same path stays Api. Local
    // routes are exact in path, method and port.
    const Case cases[] = {
        {"GET", "https://api.velto.test/v1/me", Kind::Api},
        {"GET", "HTTPS://API.VELTO.TEST/v1/me", Kind::Api},
        {"GET", "https://api.velto.test:443/v1/recordings?page=2", Kind::Api},
        {"GET", "https://api.velto.test/V1/me", Kind::Refused},
        {"GET", "https://api.velto.test/v2/me", Kind::Refused},
        {"OPTIONS", "https://api.velto.test/v1/me", Kind::Refused},
        {"TRACE", "https://api.velto.test/v1/me", Kind::Refused},
        {"CONNECT", "https://api.velto.test/v1/me", Kind::Refused},
        {"get", "https://api.velto.test/v1/me", Kind::Refused},
        {"PATCH", "https://api.velto.test/v1/me", Kind::Api},
        {"HEAD", "https://api.velto.test/v1/me", Kind::Api},
        {"POST", "https://api.velto.test/v1/auth/web-session/sign-out", Kind::NoContent},
        {"POST", "https://api.velto.test/v1/auth/web-session/sign-out/", Kind::NoContent},
        {"POST", "https://api.velto.test/V1/ME/Sessions/Current/Sign-Out", Kind::NoContent},
        {"POST", "https://api.velto.test/v1/me/sessions/current/sign%2Dout", Kind::NoContent},
        {"GET", "https://api.velto.test/v1/auth/web-session/sign-out", Kind::Api},
        {"GET", "https://ann@api.velto.test/v1/me", Kind::Refused},
        {"GET", "https://:secret@api.velto.test/v1/me", Kind::Refused},
        {"GET", "http://api.velto.test/v1/me", Kind::Refused},
        {"GET", "https://other.velto.test/v1/me", Kind::Refused},
        {"GET", "not a url", Kind::Refused},
        {"GET", "data:text/plain,hi", Kind::Refused},
        {"GET", "http://velto.localhost/session/identity", Kind::Identity},
        {"HEAD", "http://velto.localhost/session/identity", Kind::Refused},
        {"GET", "http://velto.localhost/Session/Identity", Kind::Refused},
        {"POST", "http://velto.localhost/sign-in/sign-out", Kind::SignOut},
        {"GET", "http://velto.localhost/session/notifications", Kind::Notifications},
        {"POST", "http://velto.localhost/session/notifications", Kind::Notifications},
        {"PUT", "http://velto.localhost/session/notifications", Kind::Refused},
        {"POST", "http://velto.localhost/session/notifications/open-settings", Kind::NotificationSettings},
        {"POST", "http://velto.localhost/api/csp-report", Kind::NoContent},
        {"POST", "http://velto.localhost/api/mirt-events", Kind::NoContent},
        {"GET", "http://velto.localhost/api/mirt-events", Kind::Refused},
        {"GET", "http://velto.localhost:8080/session/identity", Kind::Refused},
    };
    // The method and address are printed on failure, since a mismatch of kinds alone would not
    // tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(classify_request(c.address, c.method, kApi).kind, c.kind) << c.method << " " << c.address;

    // Only paths under /v1/ as the service resolves them get the session token.
    const Case reach[] = {
        {"GET", "https://api.velto.test/v1/../dev/requests", Kind::Refused},
        {"POST", "https://api.velto.test/v1/./../intake", Kind::Refused},
        {"GET", "https://api.velto.test/v1/..", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%2e%2e/dev/requests", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%2E./dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/.%2e/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/x%2F..%2F..%2Fdev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/x%5c..%5cdev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/x\\..\\dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1//dev", Kind::Refused},
        {"GET", "https://api.velto.test//v1/me", Kind::Refused},
        {"GET", "https://api.velto.test/v1/recordings/", Kind::Api},
        {"POST", "https://api.velto.test/v1/x/../auth/web-session/sign-out", Kind::NoContent},
        // Segments a server could read as "..": cut at ';', trimmed, decoded twice, folded to ASCII.
        {"GET", "https://api.velto.test/v1/..;/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/..%3b/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/..%00/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/..%09/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/..%20/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%20../dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%c0%ae%c0%ae/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%252e%252e/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%ef%bc%8e%ef%bc%8e/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%e2%80%a4%e2%80%a4/dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/.../dev", Kind::Refused},
        {"GET", "https://api.velto.test/v1/%2e", Kind::Refused},
        {"GET", "https://api.velto.test/v1/me;jsessionid=1", Kind::Refused},
        {"GET", "https://api.velto.test/v1/me%7f", Kind::Refused},
        {"GET", "https://api.velto.test/v1/caf%c3%a9", Kind::Refused},
        // Plain segments pass, also with escapes of plain characters.
        {"GET", "https://api.velto.test/v1/recordings/abc-DEF_1.2~x/summary", Kind::Api},
        {"GET", "https://api.velto.test/v1/recordings/a%2Db..c", Kind::Api},
        {"GET", "https://api.velto.test/v1/recordings/.hidden", Kind::Api},
    };
    // Literal dot segments are resolved before the path is judged. "/v1/../dev/requests" becomes
    // "/dev/requests", outside the prefix, while "/v1/x/../auth/web-session/sign-out" becomes the
    // sign-out path and gives NoContent. Escaped dots are not resolved but refused.
    for (const auto& c : reach)
        EXPECT_EQ(classify_request(c.address, c.method, kApi).kind, c.kind) << c.method << " " << c.address;
    // A refusal says why, without the address.
    EXPECT_EQ(classify_request("https://api.velto.test/v1/..;/dev", "GET", kApi).reason,
              "a ';' parameter in a segment");
    // "%252e%252e" decodes once to "%2e%2e". The percent sign that remains is the ground for
    // refusal, so no second decoding is needed to see that a further one would give "..".
    EXPECT_EQ(classify_request("https://api.velto.test/v1/%252e%252e/x", "GET", kApi).reason,
              "a percent sign left after decoding a segment");
    // "%2e%2e" decodes to "..". It is refused as a segment, unlike the literal ".." a few lines
    // below, which is resolved and may pass.
    EXPECT_EQ(classify_request("https://api.velto.test/v1/%2e%2e/x", "GET", kApi).reason,
              "a segment made only of dots");
    EXPECT_EQ(classify_request("https://api.velto.test/v1/..%20/x", "GET", kApi).reason, "a space in a segment");
    EXPECT_EQ(classify_request("https://api.velto.test/v2/x", "GET", kApi).reason, "a path outside /v1/");
    // api_url carries the resolved path, not the text that came in: "." is dropped, "a/.." cancels
    // out, and "/v1/recordings/me" remains with its query intact. The address that was checked is
    // therefore the one handed on.
    const auto inside = classify_request("https://api.velto.test/v1/recordings/./a/../me?x=1", "GET", kApi);
    ASSERT_EQ(inside.kind, Kind::Api);
    EXPECT_EQ(inside.api_url.buffer(), "https://api.velto.test/v1/recordings/me?x=1");

    // A local route can also end up as an API call. Here the path is replaced,
    // "/sign-in/auth-mode" by "/v1/auth/mode", and the origin comes from kApi, so a caller must
    // use api_url and not the address it passed in.
    const auto mode = classify_request("http://velto.localhost/sign-in/auth-mode", "GET", kApi);
    ASSERT_EQ(mode.kind, Kind::Api);
    EXPECT_EQ(mode.api_url.buffer(), "https://api.velto.test/v1/auth/mode");
    // An address with nothing to resolve comes through unchanged, query included.
    const auto api = classify_request("https://api.velto.test/v1/recordings?page=2", "GET", kApi);
    EXPECT_EQ(api.api_url.buffer(), "https://api.velto.test/v1/recordings?page=2");
}

// The list is matched on whole names without regard to case.
TEST(PassedHeaders, OnlyTheAllowListGoesToTheServiceInAnyCase) {
    for (const auto name : {"accept", "ACCEPT", "Idempotency-Key", "X-MIRT-WORKSPACE-ID", "content-type", "if-match",
                            "last-event-id", "accept-language", "x-mirt-timezone", "x-mirt-organization-id"})
        EXPECT_TRUE(is_passed_header(name)) << name;
    // "x-mirt-workspace" is a near miss: it is a prefix of the allowed "x-mirt-workspace-id" and
    // must still fail. Credentials and cookies set by the page are held back too, and an empty
    // name is not a match.
    for (const auto name : {"cookie", "authorization", "origin", "content-length", "x-mirt-workspace", "user-agent",
                            "x-mirt-client-device-id", ""})
        EXPECT_FALSE(is_passed_header(name)) << name;
}

// The answer holds a duplicate, a header outside the list and an order unlike the expected one, so
// one comparison covers all three rules.
TEST(ReplyHeaders, PassBackTheFirstVisibleValueOfFiveNamesInOrder) {
    const HeaderList answer = {
        {"location", "/v1/x"},
        {"content-type", "application/json"},
        {"content-type", "text/html"},
        {"set-cookie", "a=b"},
        {"x-request-id", "r-1"},
        {"retry-after", "5"},
        {"content-disposition", "attachment; filename=\"a.txt\""},
    };
    // The order is that of the function's own list, not of the answer: "location" came first and
    // ends up last. "text/html" is gone because the first content-type wins, and "set-cookie" is
    // not passed back.
    const HeaderList expected = {{"content-type", "application/json"},
                                 {"content-disposition", "attachment; filename=\"a.txt\""},
                                 {"retry-after", "5"},
                                 {"x-request-id", "r-1"},
                                 {"location", "/v1/x"}};
    EXPECT_EQ(reply_headers(answer), expected);
    // A byte above 0x7E drops the header; a later value of the same name does not stand in.
    EXPECT_EQ(reply_headers({{"location", "/caf\xc3\xa9"}, {"location", "/cafe"}, {"x-request-id", "a\tb"}}),
              (HeaderList{{"x-request-id", "a\tb"}}));
}

// The body type separates the service's own refusals from pages put in between. A 401 or 403 with
// JSON gives 0, and without JSON, or with no content type at all, 3. For 407 and 511 the type
// makes no difference: they give 2 and 3.
TEST(NetworkBlock, FollowsTheStatusAndWhetherTheAnswerIsJson) {
    struct Case {
        std::uint16_t status;
        HeaderList headers;
        std::uint8_t state;
    };
    // The charset parameter is there on purpose: the type must be recognised as JSON with
    // parameters after it.
    const HeaderList json = {{"content-type", "application/json; charset=utf-8"}};
    const HeaderList html = {{"content-type", "text/html"}};
    const Case cases[] = {
        {401, json, 0}, {401, html, 3}, {401, {}, 3},   {403, html, 3}, {451, {}, 3},   {403, json, 0},
        {407, json, 2}, {407, {}, 2},   {511, json, 3}, {511, {}, 3},   {200, html, 0}, {500, {}, 0},
    };
    for (const auto& c : cases) {
        // The state is set to 1 before each row because no row expects 1. A call that left the
        // state untouched would otherwise pass the rows that expect 0.
        service::set_network_block_state(1);
        note_network_block(c.status, c.headers);
        EXPECT_EQ(service::network_block_state(), c.state) << c.status;
    }
    // The state outlives this test, so it goes back to 0 for whichever test runs next in the same
    // process.
    service::set_network_block_state(0);
}

// Segments that look like ids are replaced by ":id", and the rest of the path keeps its form.
TEST(RoutePattern, HidesIdsInThePath) {
    EXPECT_EQ(route_pattern("/v1/recordings/0f8fad5b-d9cb-469f-a165-70867728950e/summary"),
              "/v1/recordings/:id/summary");
    EXPECT_EQ(route_pattern("/v1/me"), "/v1/me");
    // A short segment such as "a12" is hidden as well, while "v1" is kept although it also mixes a
    // letter with a digit.
    EXPECT_EQ(route_pattern("/v1/a12/x"), "/v1/:id/x");
    // Length alone is enough from 16 characters on: these 16 letters are hidden, the 15 in the
    // next case are kept, along with their trailing slash.
    EXPECT_EQ(route_pattern("/v1/abcdefghijklmnop"), "/v1/:id");
    EXPECT_EQ(route_pattern("/v1/abcdefghijklmno/"), "/v1/abcdefghijklmno/");
    EXPECT_EQ(route_pattern(""), "");
}

// An upload is found only when the request path, the method, the address and the headers of the
// answer all fit. Each refusal below changes one of these and leaves the others valid.
TEST(FindUpload, NotesTheAddressOfAnUploadSessionAnswer) {
    const std::string path = "/v1/recordings/r1/upload-session";
    // Doubled braces are fmt's escape for a literal brace. The headers argument is a raw piece of
    // JSON with its leading comma, so passing "" leaves the field out altogether.
    const auto answer = [](std::string_view method, std::string_view address, std::string_view headers) {
        return fmt::format(R"({{"upload":{{"method":"{}","url":"{}"{}}}}})", method, address, headers);
    };
    const std::string headers = R"(,"headers":{"partNumber":3,"content-type":"audio/ogg"})";
    auto found = find_upload(path, answer("PUT", "https://store.test/u?sig=1", headers), kApi);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, "https://store.test/u?sig=1");
    // "partNumber" has a number as its value and is left out without making the whole answer fail;
    // the text value is kept.
    EXPECT_EQ(found->second.headers, (HeaderList{{"content-type", "audio/ogg"}}));
    EXPECT_TRUE(find_upload(path + "/", answer("PUT", "https://store.test/u", headers), kApi));
    // An empty headers object is accepted and gives an empty list. A missing one is refused
    // further down, so the two must not be treated alike.
    const auto empty = find_upload(path, answer("PUT", "https://store.test/u", R"(,"headers":{})"), kApi);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->second.headers.empty());

    EXPECT_FALSE(find_upload(path, answer("put", "https://store.test/u", headers), kApi));
    EXPECT_FALSE(find_upload(path, answer("PUT", "http://store.test/u", headers), kApi));
    EXPECT_TRUE(find_upload(path, answer("PUT", "http://store.test/u", headers), url("http://127.0.0.1:4000")));
    EXPECT_FALSE(find_upload(path, answer("PUT", "https://ann@store.test/u", headers), kApi));
    EXPECT_FALSE(find_upload(path, answer("PUT", "https://store.test/u", ""), kApi));
    EXPECT_FALSE(find_upload(path, answer("PUT", "store/u", headers), kApi));
    EXPECT_FALSE(find_upload(path + "/x", answer("PUT", "https://store.test/u", headers), kApi));
    EXPECT_FALSE(find_upload("/v1/recordings/r1/other", answer("PUT", "https://store.test/u", headers), kApi));
    EXPECT_FALSE(find_upload(path, "not json", kApi));
}

// An event stream counts anywhere in the accept list and with parameters after it. Audio counts
// when it leads a header value, so "application/json, audio/ogg" stays buffered. With several
// accept headers, one that fits is enough.
TEST(WantsStream, AnEventStreamOrAudioAcceptHeader) {
    EXPECT_TRUE(wants_stream({{"Accept", "TEXT/EVENT-STREAM"}}));
    EXPECT_TRUE(wants_stream({{"accept", "application/json, text/event-stream;q=0.9"}}));
    EXPECT_TRUE(wants_stream({{"accept", "audio/ogg"}}));
    EXPECT_TRUE(wants_stream({{"accept", "application/json"}, {"ACCEPT", "audio/*"}}));
    EXPECT_FALSE(wants_stream({{"accept", "video/mp4"}}));
    EXPECT_FALSE(wants_stream({{"accept", "application/json, audio/ogg"}}));
    EXPECT_FALSE(wants_stream({{"content-type", "text/event-stream"}}));
    EXPECT_FALSE(wants_stream({}));
}

// The head limit is the given base for GET and 180 s for PUT. With the flag set, at most 20 s are
// allowed, so a base of 10 s stays at 10.
TEST(TimeLimits, HeadAndBodyLimitsOfTheBufferedRoad) {
    EXPECT_EQ(head_limit("GET", false, 30s), 30s);
    EXPECT_EQ(head_limit("PUT", false, 30s), 180s);
    EXPECT_EQ(head_limit("PUT", true, 30s), 20s);
    EXPECT_EQ(head_limit("GET", true, 10s), 10s);
    // An unknown length gets far more time than a known small one: 210 s against 30 s.
    EXPECT_EQ(body_limit("GET", std::nullopt, 30s), 210s);
    // The division by 16384 rounds down, so 16,383 bytes add nothing to the base.
    EXPECT_EQ(body_limit("GET", 16'383, 30s), 30s);
    // One second is added for each full 16,384 bytes: 163,840 / 16,384 = 10, and 30 + 10 = 40.
    EXPECT_EQ(body_limit("GET", 16'384 * 10, 30s), 40s);
    // A billion bytes would add 61,035 seconds, so this row shows the ceiling of 600.
    EXPECT_EQ(body_limit("GET", 1'000'000'000, 30s), 600s);
    EXPECT_EQ(body_limit("POST", 10, 30s), 180s);
}

// A reply carries its body either as text or as bytes, and the unused one stays unset.
TEST(Replies, JsonAnswersAndTextOrBytes) {
    const auto answer = json_answer("{}");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers, (HeaderList{{"content-type", "application/json"}}));
    EXPECT_EQ(answer.text, "{}");
    EXPECT_FALSE(answer.offline);
    BridgeReply text, bytes;
    set_text_or_bytes(text, "caf\xc3\xa9");
    // The s suffix is needed: without it the literal would end at the zero byte and only one byte
    // would be tested. 0xFF cannot occur in UTF-8, so the body goes to bytes, whereas the valid
    // "é" above goes to text.
    set_text_or_bytes(bytes, "\xff\x00"s);
    EXPECT_EQ(text.text, "caf\xc3\xa9");
    EXPECT_FALSE(text.bytes);
    EXPECT_EQ(bytes.bytes, "\xff\x00"s);
    EXPECT_FALSE(bytes.text);
    // With both spellings in the list, the value under the lower-case name is returned, although
    // it stands second.
    EXPECT_EQ(header_value({{"Content-Type", "a"}, {"content-type", "b"}}, "content-type"), "b");
}

}  // namespace
}  // namespace velto::core::bridge
