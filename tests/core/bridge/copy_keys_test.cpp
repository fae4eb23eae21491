/*
 * Pins the rules for naming copies and for sorting paths and answers, mostly as tables of input
 * and expected result. A read key is the path with its query, followed by the workspace and
 * organization, each set off by a bar. Other helpers work on such keys: they strip those parts for
 * a fallback, tie a key to a note, or remove notes from a listed body. The last two tests cover
 * the relay, with sign-out paths and the choice between streaming an answer and holding it.
 */
#include "core/bridge/copy_keys.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace velto::core::bridge {
namespace {

const std::string kId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

std::string key_of(std::string_view url, const HeaderList& headers = {}) {
    auto parsed = boost::urls::parse_uri_reference(url);
    return read_key(*parsed, headers);
}

TEST(CopyKeys, ReadKeyCarriesQueryAndWorkspaceParts) {
    EXPECT_EQ(key_of("https://api.test/v1/recordings?limit=100", {{"X-Mirt-Workspace-Id", "W"}}),
              "/v1/recordings?limit=100|W");
    // The workspace comes before the organization whatever the order of the headers, and the first
    // of two equal headers wins, so X is ignored.
    EXPECT_EQ(key_of("https://api.test/v1/recordings?limit=100",
                     {{"x-mirt-organization-id", "O"}, {"x-mirt-workspace-id", "W"}, {"x-mirt-workspace-id", "X"}}),
              "/v1/recordings?limit=100|W|O");
    EXPECT_EQ(key_of("https://api.test/v1/recordings?limit=100", {{"x-mirt-organization-id", "O"}}),
              "/v1/recordings?limit=100|O");
    // An empty query keeps its question mark, which makes this a different key from /v1/me.
    EXPECT_EQ(key_of("https://api.test/v1/me?"), "/v1/me?");
    // The escape stays as written; decoded, it would add a path segment.
    EXPECT_EQ(key_of("https://api.test/v1/recordings/a%2Fb"), "/v1/recordings/a%2Fb");
}

TEST(CopyKeys, CopiedPaths) {
    // Copied paths match by exact case, so /v1/Me is out. The search path is excluded more
    // broadly: in any case, with a slash at the end, or with %73 for its s. It counts only as the
    // last segment, so in /v1/recordings/Search/detail the word is taken as an id.
    const std::pair<const char*, bool> cases[] = {
        {"/v1/recordings/search", false},
        {"/V1/Recordings/Search/", false},
        {"/v1/recordings/%73earch", false},
        {"/v1/recordings/Search/detail", true},
        {"/v1/Me", false},
        {"/v1/me/", true},
        {"/v1/me", true},
        {"/v1/recordings", true},
        {"/v1/action-items", true},
        {"/v1/recordings/x", true},
        {"/v1/auth/mode", true},
        {"/v1/me/today", true},
        {"/v1/me/permissions", true},
        {"/v1/me/preferences", true},
        {"/v1/me/other", false},
        {"/v1/recordings/x/organization", true},
        {"/v1/recordings/x/comments", false},
        {"/v1/recordings/x/detail/more", false},
        {"/v2/me", false},
        {"/", false},
    };
    for (const auto& [path, copied] : cases) EXPECT_EQ(is_copied_path(path), copied) << path;
}

TEST(CopyKeys, FallbackKey) {
    EXPECT_EQ(fallback_key("/v1/recordings/ID/summary|W"), "/v1/recordings/ID/summary");
    // Everything from the first bar on is cut, while the query stays.
    EXPECT_EQ(fallback_key("/v1/recordings/ID?x=1|W|O"), "/v1/recordings/ID?x=1");
    // A key without a workspace or organization part has nothing to fall back to.
    EXPECT_EQ(fallback_key("/v1/recordings/ID/summary"), std::nullopt);
    EXPECT_EQ(fallback_key("/v1/recordings/ID/summary/|W"), std::nullopt);
    // Lists get no fallback, even with a workspace part.
    EXPECT_EQ(fallback_key("/v1/action-items|W"), std::nullopt);
    EXPECT_EQ(fallback_key("/v1/recordings?cursor=abc|w1"), std::nullopt);
}

TEST(CopyKeys, NoteOfKeyAndPath) {
    // Ids compare without regard to case but as a whole segment, so abcd is not abc.
    EXPECT_TRUE(key_is_of_note("/v1/recordings/abc/detail?x=1|w", "ABC"));
    EXPECT_TRUE(key_is_of_note("/v1/recordings/ABC", "abc"));
    EXPECT_FALSE(key_is_of_note("/v1/recordings/abcd", "abc"));
    EXPECT_FALSE(key_is_of_note("/v1/recordings", "abc"));

    EXPECT_EQ(note_id_of_path("/v1/notes/" + kId + "/summary"), kId);
    EXPECT_EQ(note_id_of_path("//v1/recordings/" + kId), kId);
    // In turn: one character short, one too many, a hyphen one place late at the right length, a g
    // that is no hex digit, another version prefix, and no id at all.
    const std::string bad[] = {"/v1/recordings/" + kId.substr(1),
                               "/v1/recordings/" + kId + "0",
                               "/v1/recordings/0a1b2c3d4-e5f-6789-abcd-ef0123456789",
                               "/v1/recordings/0a1b2c3d-4e5f-6789-abcd-ef012345678g",
                               "/v2/recordings/" + kId,
                               "/v1/recordings"};
    for (const auto& path : bad) EXPECT_EQ(note_id_of_path(path), std::nullopt) << path;
}

TEST(CopyKeys, DropListedNotes) {
    const std::string body = R"({"nextCursor":null,"items":[{"id":"a","t":1},{"id":7},{"id":"b"}]})";
    // The body is written anew with its names sorted, so items moves ahead of nextCursor. The
    // unknown id z does no harm.
    EXPECT_EQ(drop_listed_notes("/v1/recordings|W", body, {"b", "z"}),
              R"({"items":[{"id":"a","t":1},{"id":7}],"nextCursor":null})");
    EXPECT_EQ(drop_listed_notes("/v1/recordings/ID", body, {"a"}), std::nullopt);
    // Ids compare as strings and by case, so the number 7 is not "7" and a is not A. When nothing
    // is dropped the result is empty rather than an unchanged body.
    EXPECT_EQ(drop_listed_notes("/v1/recordings", body, {"7", "A"}), std::nullopt);
    EXPECT_EQ(drop_listed_notes("/v1/recordings", R"({"items":[]})", {"a"}), std::nullopt);
}

TEST(CopyKeys, AnswersAboutGoneAndLockedNotes) {
    EXPECT_TRUE(is_note_gone_answer(404, "{}"));
    EXPECT_TRUE(is_note_gone_answer(410, R"({"error":"gone"})"));
    // The status alone is not enough: a body with statusCode, or one that is not JSON, does not
    // count as word that the note is gone.
    EXPECT_FALSE(is_note_gone_answer(404, R"({"statusCode":404})"));
    EXPECT_FALSE(is_note_gone_answer(404, "<html></html>"));
    EXPECT_FALSE(is_note_gone_answer(403, "{}"));

    // With the known reason, unknown fields are kept as they came.
    EXPECT_EQ(lock_state_of(R"({"locked":{"reason":"free_history","olderThanDays":7,"extra":true}})").dump(),
              R"({"extra":true,"olderThanDays":7,"reason":"free_history"})");
    // With no lock in the body, or one with another reason, a default of 30 days stands in.
    EXPECT_EQ(lock_state_of("").dump(), R"({"olderThanDays":30,"reason":"free_history"})");
    EXPECT_EQ(lock_state_of(R"({"locked":{"reason":"other"}})").dump(),
              R"({"olderThanDays":30,"reason":"free_history"})");
}

TEST(RelayTests, SignOutPaths) {
    // Case, slashes at the end and an escaped hyphen make no difference, but a further segment
    // does.
    EXPECT_TRUE(is_sign_out_path("/V1/Auth/Web-Session/Sign-Out//"));
    EXPECT_TRUE(is_sign_out_path("/v1/me/sessions/current/sign%2Dout"));
    EXPECT_FALSE(is_sign_out_path("/v1/auth/web-session/sign-out/now"));
}

TEST(RelayTests, StreamedAnswers) {
    struct Case {
        std::uint16_t status;
        const char* type;
        std::optional<std::uint64_t> length;
        bool streamed;
    };
    // A PDF is held up to 1,048,576 bytes and streamed from one byte more, or when its length is
    // unknown. JSON, HTML, SVG and answers without a type are held even at unknown length, and so
    // is the 404.
    const Case cases[] = {
        {200, "application/pdf", 1'048'576, false},
        {200, "application/pdf", 1'048'577, true},
        {200, "application/pdf", std::nullopt, true},
        {200, "Application/Problem+JSON; charset=utf-8", std::nullopt, false},
        {200, "text/html", std::nullopt, false},
        {200, "image/svg+xml", std::nullopt, false},
        {200, nullptr, std::nullopt, false},
        {206, "application/octet-stream", std::nullopt, true},
        {404, "application/octet-stream", std::nullopt, false},
    };
    for (const auto& c : cases) {
        HeaderList headers{{"x-request-id", "1"}};
        if (c.type) headers.emplace_back("content-type", c.type);
        EXPECT_EQ(should_stream_answer(c.status, headers, {c.length}), c.streamed)
            << c.status << " " << (c.type ? c.type : "-");
    }
}

}  // namespace
}  // namespace velto::core::bridge
