/*
 * Runs the model update against a loopback https server that offers the feed, the signed
 * description, its signature and the model. By default the fixture builds answers that fit
 * together, with hash and size taken from one model string, and a test changes one of them to see
 * where the update stops. run() calls update with version 4 in use and the throwaway public key;
 * the outcome, the folder's contents and the server's list of requests then show how far it got.
 * The last test resolves addresses without a server.
 */
#include "speech/models/model_feed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/encoding.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/minisign_key.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace velto::speech::models {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;
using Kind = ModelUpdateOutcome::Kind;

ScriptedResponse bytes(std::string body) { return {200, std::move(body), "application/octet-stream"}; }

// A loopback https feed server trusted through a test authority, signing with a throwaway key.
class ModelFeedTest : public ::testing::Test {
protected:
    static test::TestAuthority& authority() { return test::shared_authority(); }
    static test::MinisignKey& key() {
        // Made once on first use and shared by the tests, so the signatures and the public key
        // given to update belong together.
        static test::MinisignKey k;
        return k;
    }

    test::FakeHttpService service{authority().server_files()};
    // The client is given the authority's certificate; without it the server is refused, as
    // UntrustedServerIsRefused shows.
    std::shared_ptr<const core::net::Client> http = client("1.2.3", {authority().ca_pem_path()});
    test::TempDir dir{"velto-model-feed"};
    // Not created here, so a test can tell from its absence that an update stopped early.
    fs::path folder = dir.path() / "speech-model";
    std::string model = std::string(20'000, 'm') + "end";

    std::string meta(std::uint64_t version, std::uint32_t api = 1, std::optional<std::uint64_t> size = {}) const {
        return fmt::format(R"({{"modelVersion":{},"speechApi":{},"sha256":"{}","bytes":{}}})", version, api,
                           core::base::sha256_hex(model), size.value_or(model.size()));
    }
    // Without sig the description is signed exactly as served, so changing meta_json alone still
    // gives a valid signature. A test of a bad signature has to pass one.
    void serve(std::string feed, const std::string& meta_json, std::optional<std::string> sig = {},
               std::optional<std::string> body = {}) {
        service.on("GET", "/feed/speech.json", bytes(std::move(feed)));
        service.on("GET", "/feed/model.json", bytes(meta_json));
        service.on("GET", "/feed/model.json.sig", bytes(sig.value_or(key().sign(meta_json))));
        service.on("GET", "/bin/model.bin", bytes(body.value_or(model)));
    }
    // The addresses are relative to /feed/speech.json and resolve to /feed/model.json and
    // /bin/model.bin. extra goes in before the closing brace, so it has to begin with a comma.
    static std::string feed(std::uint64_t version, std::uint32_t api = 1, std::string extra = "") {
        return fmt::format(
            R"({{"version":{},"speechApi":{},"manifestUrl":"model.json","modelUrl":"../bin/model.bin"{}}})", version,
            api, extra);
    }
    std::expected<ModelUpdateOutcome, UpdateError> run(std::optional<std::uint64_t> in_use = 4) {
        return update(in_use, *http, service.base_url() + "/feed/speech.json", folder, key().public_key());
    }
    std::size_t fetched(const std::string& path) const { return service.requests_to("GET", path).size(); }
};

TEST_F(ModelFeedTest, InstallsASignedModel) {
    serve(feed(5), meta(5));
    auto outcome = run();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(*outcome, (ModelUpdateOutcome{Kind::Installed, 5}));
    EXPECT_EQ(test::read_text(folder / "update" / "model.bin"), model);
    EXPECT_EQ(test::read_text(folder / "update" / "model.json"), meta(5));
    EXPECT_TRUE(fs::exists(folder / "update" / "model.json.sig"));
    // The download works in tmp-update; after an install only update is left.
    EXPECT_FALSE(fs::exists(folder / "tmp-update"));
    EXPECT_EQ(service.requests_to("GET", "/bin/model.bin").at(0).header("user-agent"), "velto-windows/1.2.3");
}

TEST_F(ModelFeedTest, DecisionsOnTheFeedAlone) {
    struct Case {
        const char* name;
        std::string feed;
        std::optional<std::uint64_t> in_use;
        std::string rejected;
        ModelUpdateOutcome want;
    };
    // Version 5 is newer than the 4 in use, so the last two cases stop for other reasons: the
    // rejected file names 5, or the feed asks for speechApi 2. With no model in use, even version
    // 9 is not fetched.
    const Case cases[] = {
        {"same version", feed(4), 4, "", {Kind::UpToDate}},
        {"no model at all", feed(9), std::nullopt, "", {Kind::NoModel}},
        {"dropped before", feed(5), 4, "5", {Kind::Dropped, 5}},
        {"newer app needed", feed(5, 2), 4, "", {Kind::NeedsNewerApp, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!c.rejected.empty()) test::write_text(folder / "rejected", c.rejected);
        service.clear_requests();
        serve(c.feed, meta(5));
        auto outcome = run(c.in_use);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
        EXPECT_EQ(*outcome, c.want);
        EXPECT_EQ(fetched("/feed/model.json"), 0u);
        EXPECT_FALSE(fs::exists(folder / "update"));
    }
}

TEST_F(ModelFeedTest, SignedDescriptionAskingForANewerAppIsSkipped) {
    // The feed claims speechApi 1 and the signed description 2. The signed number decides, before
    // any of the model is fetched or the folder is made.
    serve(feed(5), meta(5, 2));
    auto outcome = run();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(*outcome, (ModelUpdateOutcome{Kind::NeedsNewerApp, 2}));
    EXPECT_EQ(fetched("/bin/model.bin"), 0u);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ModelFeedTest, RefusesTamperingAndInstallsNothing) {
    const std::string good = meta(5);
    std::string longer = model + "x";
    std::string changed = model;
    // The length stays that of the signed model, so the byte count passes and the hash alone can
    // catch it.
    changed[10] = 'M';
    const auto feed_with = [](const std::string& manifest, const std::string& model_url) {
        return fmt::format(R"({{"version":5,"speechApi":1,"manifestUrl":"{}","modelUrl":"{}"}})", manifest, model_url);
    };
    // The model's own address is https and only the redirect leaves it, so the refusal comes
    // during the download. A model address that is http from the start is refused before the
    // download begins.
    service.on("GET", "/redirect/model.bin",
               ScriptedResponse{302, "", "text/plain", {{"Location", "http://127.0.0.1:1/bin/model.bin"}}});
    struct Case {
        const char* name;
        std::string feed;
        std::string meta;
        std::optional<std::string> sig;
        std::optional<std::string> body;
        UpdateError::Kind kind;
        // With an empty prefix any text passes and the kind alone is checked, as in the signature
        // cases.
        std::string text;  // prefix
        bool downloading;  // failed once "tmp-update" was made afresh
    };
    // Each case is built to fail for one reason. Spaces are legal after JSON, so the padded feed
    // fails on its size and not on its form; meta(6) gets a valid signature from serve, so only
    // its version is wrong.
    const Case cases[] = {
        {"description changed after signing",
         feed(5),
         R"({"modelVersion":5,"speechApi":1,"sha256":")" + core::base::sha256_hex(model) + R"(","bytes":9})",
         key().sign(good),
         {},
         UpdateError::Kind::Signature,
         "",
         false},
        {"signature of other bytes",
         feed(5),
         good,
         key().sign("something else"),
         {},
         UpdateError::Kind::Signature,
         "",
         false},
        {"signature too long",
         feed(5),
         good,
         std::string(4'097, 'x'),
         {},
         UpdateError::Kind::NotAccepted,
         "answer too large",
         false},
        {"feed too long",
         feed(5) + std::string(65'536, ' '),
         good,
         {},
         {},
         UpdateError::Kind::NotAccepted,
         "answer too large",
         false},
        {"description over http",
         feed_with("http://127.0.0.1:1/model.json", "model.bin"),
         good,
         {},
         {},
         UpdateError::Kind::Feed,
         "127.0.0.1 is not an https address",
         false},
        {"feed and description disagree",
         feed(5),
         meta(6),
         {},
         {},
         UpdateError::Kind::NotAccepted,
         "the feed names another version than the signed description",
         false},
        {"one byte more",
         feed(5),
         good,
         {},
         longer,
         UpdateError::Kind::NotAccepted,
         "more data than the signed description allows",
         true},
        {"one byte less",
         feed(5),
         good,
         {},
         model.substr(1),
         UpdateError::Kind::NotAccepted,
         "the model is shorter than the signed description says",
         true},
        {"one byte changed",
         feed(5),
         good,
         {},
         changed,
         UpdateError::Kind::NotAccepted,
         "the model is not the signed one (hash differs)",
         true},
        {"model missing",
         feed_with("model.json", "/nowhere/model.bin"),
         good,
         {},
         {},
         UpdateError::Kind::Network,
         "HTTP 404",
         true},
        {"model redirected to http",
         feed_with("model.json", "/redirect/model.bin"),
         good,
         {},
         {},
         UpdateError::Kind::Feed,
         "redirected away from https",
         true},
        {"model over http",
         feed_with("model.json", "http://127.0.0.1:1/m"),
         good,
         {},
         {},
         UpdateError::Kind::Feed,
         "the model is not at an https address",
         false},
        {"feed not a feed",
         R"({"version":5})",
         good,
         {},
         {},
         UpdateError::Kind::Feed,
         "speech.json: missing field",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        // Left by a run that was cut off: only the download itself clears it.
        test::write_text(folder / "tmp-update" / "leftover", "x");
        service.clear_requests();
        serve(c.feed, c.meta, c.sig, c.body);
        auto outcome = run();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, c.kind) << outcome.error().display();
        EXPECT_TRUE(outcome.error().text.starts_with(c.text)) << outcome.error().display();
        EXPECT_FALSE(fs::exists(folder / "update"));
        // A failure before the download leaves the old tmp-update as it was. Once the download has
        // begun, the folder has been made afresh and is removed on failure, so neither it nor the
        // leftover may remain.
        EXPECT_EQ(fs::exists(folder / "tmp-update"), !c.downloading);
        EXPECT_EQ(fs::exists(folder / "tmp-update" / "leftover"), !c.downloading);
        if (!c.downloading) {
            EXPECT_EQ(fetched("/bin/model.bin"), 0u);
        }
    }
}

TEST_F(ModelFeedTest, SignatureAddressRules) {
    // Absent and null both fetch the description's address with ".sig"; an explicit one is used.
    for (const std::string& extra : {std::string(), std::string(R"(,"manifestSigUrl":null)")}) {
        fs::remove_all(folder);
        service.clear_requests();
        serve(feed(5, 1, extra), meta(5));
        ASSERT_TRUE(run().has_value());
        EXPECT_EQ(fetched("/feed/model.json.sig"), 1u);
    }
    fs::remove_all(folder);
    serve(feed(5, 1, R"(,"manifestSigUrl":"/sigs/x.minisig")"), meta(5));
    service.on("GET", "/sigs/x.minisig", bytes(key().sign(meta(5))));
    // Clearing empties the list of requests and leaves the routes set above in place.
    service.clear_requests();
    ASSERT_TRUE(run().has_value());
    // serve still offers a good signature at /feed/model.json.sig, so success alone does not tell
    // which address was used; the count does.
    EXPECT_EQ(fetched("/sigs/x.minisig"), 1u);
}

TEST_F(ModelFeedTest, UntrustedServerIsRefused) {
    serve(feed(5), meta(5));
    auto untrusting = client("1.2.3");
    auto outcome = update(4, *untrusting, service.base_url() + "/feed/speech.json", folder, key().public_key());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, UpdateError::Kind::Network);
    // The certificate is refused during the handshake, so not even the request for the feed
    // arrives.
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST(ParseAddress, ResolvesAgainstTheFeed) {
    auto base = parse_address(std::nullopt, "https://example.test/a/speech.json");
    ASSERT_TRUE(base.has_value());
    // A relative address replaces the last path segment of the base, here speech.json.
    EXPECT_EQ(parse_address(*base, "model.json")->buffer(), "https://example.test/a/model.json");
    // The bracket opens an IPv6 literal that is never closed, so no host can be read from it.
    auto bad = parse_address(std::nullopt, "https://[not-an-address/x");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text.starts_with("address: ")) << bad.error().text;
    // An absolute address is checked in full even when a base is given; 99999 is above the highest
    // port, 65535.
    auto port = parse_address(*base, "https://example.test:99999/m");
    ASSERT_FALSE(port.has_value());
    EXPECT_EQ(port.error(), UpdateError::feed("address: invalid port number"));
}

}  // namespace
}  // namespace velto::speech::models
