/*
 * Writes small screens packs into a temporary directory, builds a ScreensIndex from each pack's
 * index text and pack file, and checks what find_page returns for request paths. The index is
 * built once, but the pack is opened again at lookup, so damage done to it after the build shows
 * up in the next find_page. Expected outcomes fall into three groups: a page with status 200, a
 * page with status 404, and an error for a pack that can't be read or doesn't match. The other
 * tests call the parsing and text helpers directly, without a pack.
 */
#include "core/screens/screens.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/url.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"

namespace velto::core::screens {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// The order of the members matters: the pack is written into dir, and index is built from the
// pack. Destruction runs the other way, so the directory outlives both.
class PageLookup : public ::testing::Test {
protected:
    test::TempDir dir{"velto-screens"};
    test::TestPack pack = test::write_test_pack(dir.path(), test::sample_pack_files());
    ScreensIndex index = *ScreensIndex::build(pack.index_text, pack.pack);

    // Uses EXPECT because a gtest ASSERT can't return from a function with a result. A failed
    // lookup gives a default Page, so the loop over the cases carries on.
    Page page(std::string_view path) {
        auto p = find_page(index, path);
        EXPECT_TRUE(p) << path << ": " << (p ? "" : p.error());
        return p ? *p : Page{};
    }
};

TEST(ScreensIndexText, ReadsStrictlyWithDefaults) {
    // Unknown keys at both levels ("extra", "more") are ignored, and the two absent version
    // numbers read as 0.
    const auto plain = read_index(R"({"files":[{"name":"/a","offset":0,"len":1,"sha256":"x","extra":1}],"more":[]})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->files, (std::vector<FileEntry>{{"/a", 0, 1, "x"}}));
    EXPECT_EQ(plain->pack_version, 0u);
    EXPECT_EQ(plain->screens_api, 0u);
    // In turn: a repeated key at the top and inside an entry, a missing sha256, a negative offset,
    // 4294967296 (2^32, one more than 32 bits hold), no files list, and text after the closing
    // brace.
    for (const char* bad : {
             R"({"files":[],"files":[]})",
             R"({"files":[{"name":"/a","name":"/b","offset":0,"len":1,"sha256":"x"}]})",
             R"({"files":[{"name":"/a","offset":0,"len":1}]})",
             R"({"files":[{"name":"/a","offset":-1,"len":1,"sha256":"x"}]})",
             R"({"files":[],"screensApi":4294967296})",
             R"({"packVersion":1})",
             R"({"files":[]} x)",
         })
        EXPECT_FALSE(read_index(bad)) << bad;
}

TEST(ScreensIndexText, RoutePatternsOfPlaceholderNames) {
    // Six names give four patterns, in the order of the input: the .json name and the one without
    // zzKP give none.
    const auto patterns = route_patterns({{"/a/zzKPidzz.json", 0, 0, ""},
                                          {"/zzKPidzz.html", 0, 0, ""},
                                          {"/x/zzKPzz.html", 0, 0, ""},
                                          {"/x/zzKP.html", 0, 0, ""},
                                          {"/plain.html", 0, 0, ""},
                                          {"/m/zzKPidzz//y.txt", 0, 0, ""}});
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(patterns[0].segments, (std::vector<RouteSegment>{{"zzKPidzz", true}}));
    EXPECT_EQ(patterns[1].segments, (std::vector<RouteSegment>{{"x", false}, {"zzKPzz", true}}));
    // Without a closing zz the segment is literal text, though the name still yields a pattern.
    EXPECT_EQ(patterns[2].segments, (std::vector<RouteSegment>{{"x", false}, {"zzKP", false}}));
    EXPECT_EQ(patterns[3].segments,
              (std::vector<RouteSegment>{{"m", false}, {"zzKPidzz", true}, {"", false}, {"y", false}}));
    EXPECT_EQ(patterns[3].kind, "txt");
    // An empty path has one empty segment, just as the double slash above leaves one between its
    // neighbours.
    EXPECT_EQ(route_segments(""), (std::vector<RouteSegment>{{"", false}}));
}

TEST_F(PageLookup, PathsFindTheirFiles) {
    // One character over the limit for a placeholder's value: 129 is not found, while substr(1)
    // leaves 128 and is served.
    const std::string long_value(129, 'a');
    struct Case {
        std::string path;
        int status;
        std::string body_part;  // a part of the body ("" for an empty body)
        std::string type;
    };
    // A value with a dot or an escaped slash (%2F) matches no placeholder. Other escapes are
    // accepted and appear in the body as the request spelled them, so a%3ab stays a%3ab.
    const Case cases[] = {
        {"/", 200, "Your notes", kHtml},
        {"/index", 200, "Your notes", kHtml},
        {"/index.html", 200, "Your notes", kHtml},
        {"/settings/", 200, "Settings", kHtml},
        {"/settings", 200, "Settings", kHtml},
        {"///", 404, "Not here", kHtml},
        {"/recordings/abc123", 200, "Recording abc123", kHtml},
        {"/recordings/abc123.txt", 200, "1:[\"abc123\"]", "text/x-component"},
        {"/recordings/abc123.html", 404, "Not here", kHtml},
        {"/recordings/a.b", 404, "Not here", kHtml},
        {"/recordings/" + long_value, 404, "Not here", kHtml},
        {"/recordings/" + long_value.substr(1), 200, long_value.substr(1), kHtml},
        {"/recordings/a%2Fb", 404, "Not here", kHtml},
        {"/recordings/a%3ab-c_D", 200, "Recording a%3ab-c_D", kHtml},
        {"/share/x%40y", 200, "Shared x%40y", kHtml},
        {"/recordings/abc123/mindmap", 200, "Mind map of abc123", kHtml},
        {"/recordings/abc123/other", 404, "Not here", kHtml},
        {"/a%20b", 200, "spaced", kHtml},
        {"/app.js", 200, "console.log", "text/javascript"},
        {"/logo.webp", 200, "WEBP", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        const Page p = page(c.path);
        EXPECT_EQ(p.status, c.status) << c.path;
        EXPECT_NE(p.body.find(c.body_part), std::string::npos) << c.path << ": " << p.body;
        EXPECT_EQ(p.content_type, c.type) << c.path;
    }
    // Every placeholder of the page is filled in, and the hashes are those of the filled-in scripts.
    const Page filled = page("/recordings/abc123");
    EXPECT_EQ(filled.body.find("zzKP"), std::string::npos);
    EXPECT_EQ(filled.script_hashes, (std::vector<std::string>{"sha256-hVNKPWhPPBXUrc5pu3Ug7Gw7rIit+KumUPviT3mTRgA="}));
    EXPECT_TRUE(page("/recordings/abc123.txt").script_hashes.empty());
    // The not-found page fills in nothing and has its own hashes.
    EXPECT_EQ(page("/nothing").script_hashes,
              (std::vector<std::string>{"sha256-34P6ZNUmxde399Scg0FCmdIbX5p2jX/szgIOTyXgATM="}));
}

TEST_F(PageLookup, ADamagedEntryIsAnErrorWhileTheOthersStillLoad) {
    {
        // Opening with both in and out keeps the existing bytes; out alone would empty the file.
        // The inner block closes the stream, so the changed byte is on disk before the lookup
        // reads it.
        std::fstream f(pack.pack, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);  // inside "/index.html"
        f.put('X');
    }
    const auto broken = find_page(index, "/");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "/index.html does not match the app's index");
    // Only the requested entry is checked, so damage to one file leaves the rest usable.
    EXPECT_EQ(page("/settings").status, 200);

    // A pack cut short, and one that is gone.
    std::filesystem::resize_file(pack.pack, 10);
    EXPECT_EQ(find_page(index, "/settings").error(), "read pack: /settings.html lies past the end of the pack");
    std::filesystem::remove(pack.pack);
    EXPECT_TRUE(find_page(index, "/settings").error().starts_with("open pack: ")) << find_page(index, "/").error();
}

TEST(PageLookupEdges, DuplicatesBadUtf8AndAMissingNotFoundPage) {
    test::TempDir dir{"velto-screens"};
    const auto pack = test::write_test_pack(dir.path(), {{"/a.html", "first"},
                                                         {"/a.html", "second"},
                                                         {"/p/zzKPidzz.html", "ok zzKPidzz \xff"},
                                                         {"/q/zzKPidzz.html", "zzKPidzz \xe2\x82"}});
    const auto index = *ScreensIndex::build(pack.index_text, pack.pack);
    // Of two entries with the same name, the later one wins.
    EXPECT_EQ(find_page(index, "/a")->body, "second");
    // Positions count the stored bytes, before filling in: "ok " is 3, zzKPidzz 8 and the space 1,
    // so \xff stands at 12. With x filled in it would stand at 5.
    EXPECT_EQ(find_page(index, "/p/x").error(), "invalid utf-8 sequence of 1 bytes from index 12");
    // \xe2\x82 begins a three-byte character that the file's end cuts off, which is reported
    // differently from a byte that can never be valid.
    EXPECT_EQ(find_page(index, "/q/x").error(), "incomplete utf-8 byte sequence from index 9");
    // A pack without a not-found page still answers an unknown path with an empty 404 page, not an
    // error.
    const auto lost = find_page(index, "/nothing");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, 404);
    EXPECT_EQ(lost->body, "");
    EXPECT_EQ(lost->content_type, kHtml);
    EXPECT_TRUE(lost->script_hashes.empty());
}

TEST(PageTexts, ContentTypesHashesHandleAndDecoding) {
    // The ending is matched by case, and unknown endings fall back to application/octet-stream. A
    // name without a dot counts as its own ending, as "js" shows.
    const std::pair<const char*, const char*> types[] = {
        {"a.js", "text/javascript"},
        {"a.txt", "text/x-component"},
        {"a.css", "text/css"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.ico", "image/x-icon"},
        {"a.html", kHtml},
        {"a.json", "application/json"},
        {"a.woff2", "font/woff2"},
        {"a.webmanifest", "application/json"},
        {"a.JS", "application/octet-stream"},
        {"a.pdf", "application/octet-stream"},
        {"js", "text/javascript"},
    };
    for (const auto& [name, type] : types) EXPECT_EQ(content_type(name), type) << name;

    // The second tag holds a > inside single and double quotes; neither ends the tag, so only
    // window.b=2 is its script.
    EXPECT_EQ(script_hashes("<script>window.a=1</script><p>x</p><script a='>' b=\">\">window.b=2</script>"),
              (std::vector<std::string>{"sha256-WpNQcWxgTJamkluTtRGYllok20MyGquJpWh9YXWGA4E=",
                                        "sha256-E4QrMNbv9pRB+LlR92wyLOTxXQ5hndbONllkHRKOYSc="}));
    // Scripts with a src, empty ones and upper-case tags give no hash.
    EXPECT_TRUE(script_hashes("<script src=\"a.js\">x</script><script></script><SCRIPT>x</SCRIPT>").empty());
    EXPECT_TRUE(script_hashes("<script>never closed").empty());

    EXPECT_EQ(session_handle("7c9e6679-7425-40de-944b-e07fc1f90ae7"), "oidcgs_handle.6316e01c9e1d33dec091e5");

    // Malformed escapes stay as they are: %+1 has no hex digit after the percent sign and %4 has
    // only one. The plus sign is not turned into a space.
    EXPECT_EQ(base::percent_decode("/a%20b%+1%4"), "/a b%+1%4");
    // A decoded byte that is not valid UTF-8, here ff, becomes U+FFFD (ef bf bd).
    EXPECT_EQ(base::percent_decode("%C3%A9%ff"), "\xc3\xa9\xef\xbf\xbd");
}

}  // namespace
}  // namespace velto::core::screens
