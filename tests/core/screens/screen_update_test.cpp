#include "core/screens/screen_update.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/url.h"
#include "core/screens/installed.h"
#include "core/screens/screens.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/minisign_key.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace velto::core::screens {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;
using Kind = UpdateOutcome::Kind;

ScriptedResponse bytes(std::string body) { return {200, std::move(body), "application/octet-stream"}; }

// A loopback https feed trusted through a test authority, signing with a throwaway key; the pack
// offered is the sample pack at version 9.
class ScreensUpdate : public ::testing::Test {
protected:
    static test::TestAuthority& authority() { return test::shared_authority(); }
    static test::MinisignKey& key() {
        static test::MinisignKey k;
        return k;
    }

    test::FakeHttpService service{authority().server_files()};
    std::shared_ptr<const net::Client> http = *client("1.2.3", {authority().ca_pem_path()});
    test::TempDir dir{"velto-screens-update"};
    fs::path screens = dir.path() / "screens";
    BuiltPack pack = build_pack(test::sample_pack_files(), 9, 1);

    static std::string feed(std::uint64_t version, std::string extra = "", std::uint32_t api = 1) {
        return fmt::format(R"({{"version":{},"screensApi":{},"indexUrl":"index.json","packUrl":"../bin/pack.gz"{}}})",
                           version, api, extra);
    }
    // The feed, the index with its signature and the pack (gzip), each replaceable.
    void serve(const std::string& feed_text, std::optional<std::string> index = {}, std::optional<std::string> sig = {},
               std::optional<std::string> body = {}) {
        const std::string index_text = index.value_or(pack.index_text);
        service.on("GET", "/feed/screens.json", bytes(feed_text));
        service.on("GET", "/feed/index.json", bytes(index_text));
        service.on("GET", "/feed/index.json.sig", bytes(sig.value_or(key().sign(index_text))));
        service.on("GET", "/bin/pack.gz", bytes(body.value_or(test::gzip(pack.pack))));
    }
    std::expected<UpdateOutcome, UpdateError> run(std::uint64_t current = 5) {
        return update_screens(*http, *base::parse_absolute_url(service.base_url() + "/feed/screens.json"), screens,
                              key().public_key(), current);
    }
    std::size_t fetched(const std::string& path) const { return service.requests_to("GET", path).size(); }
};

TEST_F(ScreensUpdate, InstallsASignedPackUnpackedAndChecked) {
    // An unusable folder of the same version is there from before: it is replaced.
    test::write_text(screens / "v9" / "pack.bin", "old");
    serve(feed(9, R"(,"packBytes":12345)"));
    const auto outcome = run();
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(*outcome, (UpdateOutcome{Kind::Installed, 9}));
    EXPECT_EQ(test::read_text(screens / "v9" / "pack.bin"), pack.pack);
    EXPECT_EQ(test::read_text(screens / "v9" / "index.json"), pack.index_text);
    EXPECT_EQ(test::read_text(screens / "v9" / "index.json.sig"), key().sign(pack.index_text));
    EXPECT_FALSE(fs::exists(screens / "tmp-9"));
    EXPECT_EQ(service.requests_to("GET", "/bin/pack.gz").at(0).header("user-agent"), "velto-windows/1.2.3");
    // What the start would choose from it.
    const auto chosen = find_installed(screens, key().public_key(), 5);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->version, 9u);
}

TEST_F(ScreensUpdate, EveryRefusalEndsTheAttemptAndLeavesNothing) {
    service.on("GET", "/redirect/index.json",
               ScriptedResponse{302, "", "text/plain", {{"Location", "http://127.0.0.1:1/feed/index.json"}}});
    const std::string gz = test::gzip(pack.pack);
    auto altered_files = test::sample_pack_files();
    altered_files[1].bytes[10] ^= 1;
    const auto altered = build_pack(altered_files, 9, 1);
    auto longer_files = test::sample_pack_files();
    longer_files.back().bytes += "!";
    const auto longer = build_pack(longer_files, 9, 1);
    auto shorter_files = test::sample_pack_files();
    shorter_files.back().bytes.pop_back();
    const auto shorter = build_pack(shorter_files, 9, 1);
    const BuiltPack api2 = build_pack(test::sample_pack_files(), 9, 2);
    const BuiltPack v7 = build_pack(test::sample_pack_files(), 7, 1);
    const BuiltPack empty = build_pack({}, 9, 1);

    struct Case {
        const char* name;
        std::string feed;
        std::optional<std::string> index, sig, body;
        std::string error;  // the display; empty: the outcome below
        UpdateOutcome want;
        std::vector<std::string> not_fetched;
    };
    const std::vector<Case> cases = {
        {"up to date", feed(5), {}, {}, {}, "", {Kind::UpToDate}, {"/feed/index.json", "/bin/pack.gz"}},
        {"feed for a newer app", feed(9, "", 2), {}, {}, {}, "", {Kind::NeedsNewerApp, 2}, {"/feed/index.json"}},
        {"signed index for a newer app",
         feed(9),
         api2.index_text,
         {},
         {},
         "",
         {Kind::NeedsNewerApp, 2},
         {"/bin/pack.gz"}},
        {"a feed that is no feed", R"({"version":9})", {}, {}, {}, "update feed: screens.json: ", {}, {}},
        {"an http index",
         feed(9, "").replace(feed(9).find("index.json"), 10, "http://127.0.0.1:1/index.json"),
         {},
         {},
         {},
         "update feed: 127.0.0.1 is not an https address",
         {},
         {}},
        {"redirected to http",
         feed(9).replace(feed(9).find("index.json"), 10, "../redirect/index.json"),
         {},
         {},
         {},
         "update feed: redirected away from https",
         {},
         {}},
        {"no index there",
         feed(9).replace(feed(9).find("index.json"), 10, "missing.json"),
         {},
         {},
         {},
         "network: HTTP 404",
         {},
         {}},
        {"a signature too large", feed(9), {}, std::string(4'097, 's'), {}, "not accepted: answer too large", {}, {}},
        {"a signature of exactly the limit", feed(9), {}, std::string(4'096, 's'), {}, "signature: ", {}, {}},
        {"a signature of another text", feed(9), {}, key().sign("other"), {}, "signature: ", {}, {"/bin/pack.gz"}},
        {"another version", feed(8), v7.index_text, {}, {}, "not accepted: the feed names another version", {}, {}},
        {"no files", feed(9), empty.index_text, {}, {}, "not accepted: pack size", {}, {"/bin/pack.gz"}},
        {"too large announced", feed(9, R"(,"packBytes":1073741825)"), {}, {}, {}, "not accepted: pack size", {}, {}},
        {"one byte more",
         feed(9),
         {},
         {},
         test::gzip(longer.pack),
         "not accepted: pack does not unpack: more data than the index allows",
         {},
         {}},
        {"one byte less",
         feed(9),
         {},
         {},
         test::gzip(shorter.pack),
         "not accepted: the pack is shorter than the index says",
         {},
         {}},
        {"a cut trailer",
         feed(9),
         {},
         {},
         gz.substr(0, gz.size() - 4),
         "not accepted: pack does not unpack: corrupt gzip stream does not have a matching checksum",
         {},
         {}},
        {"not gzip", feed(9), {}, {}, pack.pack, "not accepted: pack does not unpack: invalid gzip header", {}, {}},
        {"one file altered",
         feed(9),
         {},
         {},
         test::gzip(altered.pack),
         "not accepted: /settings.html does not match the index",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clear_requests();
        fs::remove_all(screens);
        serve(c.feed, c.index, c.sig, c.body);
        const auto outcome = run();
        if (c.error.empty()) {
            ASSERT_TRUE(outcome) << outcome.error().display();
            EXPECT_EQ(*outcome, c.want);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_TRUE(outcome.error().display().starts_with(c.error)) << outcome.error().display();
        }
        for (const auto& path : c.not_fetched) EXPECT_EQ(fetched(path), 0u) << path;
        EXPECT_FALSE(fs::exists(screens / "tmp-9"));
        EXPECT_FALSE(fs::exists(screens / "v9"));
    }
}

TEST_F(ScreensUpdate, TheSignatureAddressDefaultsToTheIndexsAndMayBeElsewhere) {
    serve(feed(9, R"(,"indexSigUrl":null)"));
    ASSERT_TRUE(run());
    EXPECT_EQ(fetched("/feed/index.json.sig"), 1u);

    fs::remove_all(screens);
    service.clear_requests();
    serve(feed(9, fmt::format(R"(,"indexSigUrl":"{}/elsewhere/sig")", service.base_url())), {}, "not this one");
    service.on("GET", "/elsewhere/sig", bytes(key().sign(pack.index_text)));
    const auto outcome = run();
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(fetched("/elsewhere/sig"), 1u);
    EXPECT_EQ(fetched("/feed/index.json.sig"), 0u);
}

TEST(CheckPack, EveryFileAgainstTheIndex) {
    test::TempDir dir{"velto-check-pack"};
    const auto pack = test::write_test_pack(dir.path(), test::sample_pack_files());
    EXPECT_TRUE(check_pack(pack.index_text, pack.pack));
    std::string upper = pack.index_text;
    const auto at = upper.find("\"sha256\":\"") + 10;
    for (auto i = at; i < at + 64; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    EXPECT_EQ(check_pack(upper, pack.pack).error(), "/index.html does not match the index");
    test::write_text(pack.pack, test::read_text(pack.pack).substr(0, test::sample_pack_files()[0].bytes.size() + 5));
    EXPECT_EQ(check_pack(pack.index_text, pack.pack).error(), "/settings.html lies past the end of the pack");
    EXPECT_TRUE(check_pack("{}", pack.pack).error().starts_with("index: "));
}

}  // namespace
}  // namespace velto::core::screens
