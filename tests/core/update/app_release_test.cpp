/*
 * Covers the path of an app update: comparing versions, reading latest.json, checking the
 * installer's signature and downloading it over https. The first tests call the parsing and
 * checking functions directly; the AppFeed tests run check_feeds and download_release_to against a
 * local server. There, offer publishes a feed and an installer, check yields the release, and
 * download fetches it and checks what is left on disk. Tests often replace the installer's route
 * after check, so the release they hold still carries the signature of the original bytes.
 */
#include "core/update/app_release.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/stop.h"
#include "core/update/fetch.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/minisign_key.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace velto::core::update::app_release_test {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

ScriptedResponse octets(std::string body) { return {200, std::move(body), "application/octet-stream"}; }

// The key is made on first use and then shared for the whole run, so a signature made in one place
// verifies against the public key taken in another.
test::MinisignKey& signer() {
    static test::MinisignKey k;
    return k;
}
// A second key pair, whose signatures must fail under signer's public key.
test::MinisignKey& stranger() {
    static test::MinisignKey k;
    return k;
}

// The signed comment is what ties a signature to a version: verify_release refuses a valid
// signature whose comment names another version or none.
std::string for_version(std::string_view version) { return fmt::format("timestamp:1 version:{}", version); }

TEST(AppRelease, VersionsCompareAsSemanticVersions) {
    using std::strong_ordering;
    struct Case {
        std::string a, b;
        std::optional<strong_ordering> want;
    };
    // Numeric parts compare as numbers, so 1.0.10 is above 1.0.9 and beta.2 is below beta.10.
    // Build data after the plus sign has no weight, a pre-release ranks below its release, and a
    // numeric identifier ranks below one with letters. Text that is not a full version gives
    // nullopt instead of an order, whether it lacks a part, has a leading zero or starts with a
    // letter.
    const std::vector<Case> cases = {
        {"1.0.5", "1.0.4", strong_ordering::greater},
        {"1.0.10", "1.0.9", strong_ordering::greater},
        {"2.0.0", "10.0.0", strong_ordering::less},
        {"1.0.5", "1.0.5", strong_ordering::equal},
        {"1.0.5+build.7", "1.0.5", strong_ordering::equal},
        {"1.0.5-beta.1", "1.0.5", strong_ordering::less},
        {"1.0.5-beta.2", "1.0.5-beta.10", strong_ordering::less},
        {"1.0.5-beta", "1.0.5-alpha.1", strong_ordering::greater},
        {"1.0.5-1", "1.0.5-a", strong_ordering::less},
        {"1.0", "1.0.4", std::nullopt},
        {"01.0.5", "1.0.4", std::nullopt},
        {"1.0.5/../x", "1.0.4", std::nullopt},
        {"", "1.0.4", std::nullopt},
        {"v1.0.5", "1.0.4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_TRUE(is_newer("1.0.5", "1.0.4"));
    EXPECT_FALSE(is_newer("1.0.4", "1.0.4"));
    // A version that cannot be read has no order, and is_newer turns that into false, so such text
    // never counts as an update.
    EXPECT_FALSE(is_newer("not a version", "1.0.4"));
}

TEST(AppRelease, LatestJsonIsReadStrictlyAndItsInstallerMustBeHttps) {
    const auto feed = boost::urls::url("https://updates.example/windows/latest.json");
    // The url is relative and resolves against the feed's folder: bin/velto.exe under
    // /windows/latest.json becomes /windows/bin/velto.exe. The extra notes field is tolerated.
    const auto ok = parse_latest(R"({"version":"1.0.5","url":"bin/velto.exe","signature":"c2ln","notes":"x"})", feed);
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_EQ(ok->version, "1.0.5");
    EXPECT_EQ(ok->url.buffer(), "https://updates.example/windows/bin/velto.exe");
    EXPECT_EQ(ok->signature, "c2ln");
    // Each row pairs a feed text with a fragment its error must show. A repeated version key is
    // refused rather than letting one of the two values win.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"version":"1.0.5","url":"x.exe"})", "missing field `signature`"},
        {R"({"version":105,"url":"x.exe","signature":"s"})", "invalid type for `version`"},
        {R"({"version":"1.0","url":"x.exe","signature":"s"})", "is not a version"},
        {R"({"version":"1.0.5","url":"http://updates.example/x.exe","signature":"s"})", "not at an https address"},
        {R"({"version":"1.0.5","version":"1.0.6","url":"x.exe","signature":"s"})", "latest.json"},
        {R"(["1.0.5"])", "not an object"},
    };
    for (const auto& [text, why] : refused) {
        const auto got = parse_latest(text, feed);
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_EQ(got.error().kind, UpdateError::Kind::Feed) << text;
        EXPECT_NE(got.error().display().find(why), std::string::npos) << got.error().display();
    }
}

TEST(AppRelease, OnlyASignatureOfThisVersionUnderTheBuildKeyHolds) {
    const std::string bytes = "MZ installer bytes";
    // The version is fixed at 1.0.5 here, so a row can vary the signature, its comment or the key,
    // but not the version asked for.
    const auto release = [&](std::string signature) {
        return AppRelease{"1.0.5", boost::urls::url("https://u.example/i.exe"), std::move(signature)};
    };
    EXPECT_TRUE(
        verify_release(signer().public_key(), bytes, release(signer().sign(bytes, false, for_version("1.0.5")))));
    // key is the public key given to verify_release, not the key that signs. Leaving signed_bytes
    // empty signs the real installer bytes.
    struct Case {
        std::string name, key, signed_bytes, comment;
        bool legacy = false;
        std::string why;
    };
    const std::vector<Case> refused = {
        {"bytes changed", signer().public_key(), bytes + "!", for_version("1.0.5"), false, "does not match"},
        {"another key", signer().public_key(), "", for_version("1.0.5"), false, "different key"},
        {"an older version's signature", signer().public_key(), bytes, for_version("1.0.3"), false,
         "not for version 1.0.5"},
        {"a comment without a version", signer().public_key(), bytes, "signed for a test", false, "not for version"},
        {"a legacy signature", signer().public_key(), bytes, for_version("1.0.5"), true, "algorithm"},
        {"no key in this build", "", bytes, for_version("1.0.5"), false, "no public key"},
    };
    for (const auto& c : refused) {
        // The signing key is picked by the row's name. Renaming "another key" would sign it with
        // the matching key, and the refusal expected below would not come.
        const auto& by = c.name == "another key" ? stranger() : signer();
        const auto sig = by.sign(c.signed_bytes.empty() ? bytes : c.signed_bytes, c.legacy, c.comment);
        const auto got = verify_release(c.key, bytes, release(sig));
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().kind, UpdateError::Kind::Signature) << c.name;
        EXPECT_NE(got.error().display().find(c.why), std::string::npos) << c.name << ": " << got.error().display();
    }
    EXPECT_FALSE(verify_release(signer().public_key(), bytes, release("")));
}

// A loopback https feed server trusted through the test authority.
class AppFeed : public ::testing::Test {
protected:
    test::FakeHttpService service{test::shared_authority().server_files()};
    // The client trusts the authority that issued the server's certificate, which is what lets
    // https to the loopback server succeed.
    std::shared_ptr<const net::Client> http = *client("1.0.4", {test::shared_authority().ca_pem_path()});
    // 300,003 bytes, well past the 100,000 limit that one of the tests sets.
    std::string installer = std::string(300'000, 'i') + "end";
    test::TempDir dir{"velto-installer"};
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path file = dir.path() / "velto-installer.exe";

    // The download into `file`; its bytes when it went through.
    std::expected<std::string, UpdateError> download(const AppRelease& release, std::chrono::milliseconds limit = 10s,
                                                     core::base::StopToken stop = {},
                                                     std::uint64_t size_limit = kInstallerLimit) {
        auto got = download_release_to(*http, release, signer().public_key(), file, limit, std::move(stop), size_limit);
        // Whatever happened, no partial file stays.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "velto-installer.exe.partial"));
        if (!got) {
            EXPECT_FALSE(std::filesystem::exists(file));
            return std::unexpected(got.error());
        }
        const std::string bytes = test::read_text(file);
        // The success value is the number of bytes written, compared here with the file as read
        // back.
        EXPECT_EQ(*got, bytes.size());
        return bytes;
    }

    boost::urls::url at(std::string_view path) const {
        return boost::urls::url(service.base_url() + std::string(path));
    }
    // Signs the installer as it stands at this moment, so a test that wants other contents must
    // change installer before calling this. Calling it again replaces both routes.
    void offer(std::string_view version, std::string signature = {}) {
        if (signature.empty()) signature = signer().sign(installer, false, for_version(version));
        service.on("GET", "/windows/latest.json",
                   octets(fmt::format(R"({{"version":"{}","url":"/bin/velto-installer.exe","signature":"{}"}})",
                                      version, signature)));
        service.on("GET", "/bin/velto-installer.exe", octets(installer));
    }
    // The running version is fixed at 1.0.4. An error means the check failed, while a result
    // holding nullopt means it worked and found nothing newer.
    std::expected<std::optional<AppRelease>, UpdateError> check(std::vector<boost::urls::url> feeds = {}) {
        if (feeds.empty()) feeds = {at("/windows/latest.json")};
        return check_feeds(*http, feeds, "1.0.4", 10s);
    }
};

TEST_F(AppFeed, FindsANewerReleaseAndDownloadsItsCheckedInstaller) {
    offer("1.0.5");
    // The first feed cannot be reached: the fallback answers.
    const auto found = check({at("/nowhere/latest.json"), at("/windows/latest.json")});
    ASSERT_TRUE(found.has_value()) << found.error().display();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.0.5");
    const auto bytes = download(**found);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
    EXPECT_EQ(*bytes, installer);
    // The file as it stands is tested again before it starts.
    EXPECT_TRUE(verify_release_file(signer().public_key(), file, **found));
    // One appended byte is enough to break the signature. A file that is missing is reported as
    // Disk instead, so a caller can tell a read failure from a bad installer.
    test::write_text(file, installer + "x");
    EXPECT_EQ(verify_release_file(signer().public_key(), file, **found).error().kind, UpdateError::Kind::Signature);
    EXPECT_EQ(verify_release_file(signer().public_key(), dir.path() / "none.exe", **found).error().kind,
              UpdateError::Kind::Disk);
}

TEST_F(AppFeed, AnInstallerPastTheLimitIsRefusedAtOnceWhenAnnouncedAndAtTheLimitOtherwise) {
    offer("1.0.5");
    // The first star unwraps the expected, the second the optional. The copy outlives the feed's
    // answer, so the route can be replaced below without losing the release.
    const auto release = **check();
    const std::uint64_t limit = 100'000;
    // Announced: refused before its body is taken.
    const auto announced = download(release, 10s, {}, limit);
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error().kind, UpdateError::Kind::NotAccepted);
    EXPECT_EQ(announced.error().text, "answer too large");
    // Of unknown length (compressed on the way): refused once the limit is passed.
    service.on(
        "GET", "/bin/velto-installer.exe",
        ScriptedResponse{200, test::gzip(installer), "application/octet-stream", {{"Content-Encoding", "gzip"}}});
    // 300,000 equal letters compress to far less than 100,000 bytes, so this refusal shows that
    // the limit counts the unpacked bytes and not those sent.
    const auto grown = download(release, 10s, {}, limit);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().text, "answer too large");
    // Exactly at the limit it goes through.
    EXPECT_TRUE(download(release, 10s, {}, installer.size()));
}

TEST_F(AppFeed, AnInstallerOfUnannouncedLengthIsCheckedAsItGrows) {
    // Compressed on the way, its length is known only at its end: the body moves as it grows.
    installer.clear();
    // Writes "0,7919,15838," and so on until the text reaches two million bytes. This has to
    // happen before offer, which signs the contents.
    for (int i = 0; installer.size() < 2'000'000; ++i) installer += std::to_string(i * 7919) + ",";
    offer("1.0.5");
    const auto release = **check();
    service.on(
        "GET", "/bin/velto-installer.exe",
        ScriptedResponse{200, test::gzip(installer), "application/octet-stream", {{"Content-Encoding", "gzip"}}});
    const auto bytes = download(release);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
    EXPECT_EQ(*bytes, installer);
}

TEST_F(AppFeed, NothingNewerIsUpToDateAndAFeedOverHttpIsRefused) {
    offer("1.0.4");
    const auto same = check();
    ASSERT_TRUE(same.has_value()) << same.error().display();
    EXPECT_FALSE(same->has_value());
    // An older version on the feed gives the same empty answer as an equal one, so a feed cannot
    // cause a downgrade.
    offer("1.0.3");
    ASSERT_TRUE(check().has_value());
    EXPECT_FALSE(check()->has_value());

    // Host, port and path stay those of the working feed and just the scheme changes, so the
    // refusal can be put down to plain http.
    auto plain = boost::urls::url(service.base_url() + "/windows/latest.json");
    plain.set_scheme_id(boost::urls::scheme::http);
    const auto refused = check({plain});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().display().find("not an https address"), std::string::npos) << refused.error().display();
}

TEST_F(AppFeed, ACutOffOrTamperedDownloadLeavesNoFile) {
    offer("1.0.5");
    const auto release = **check();
    // Half the installer (the server ends it there): the signature does not hold for it.
    service.on("GET", "/bin/velto-installer.exe",
               ScriptedResponse{200,
                                installer.substr(0, installer.size() / 2),
                                "application/octet-stream",
                                {{"Content-Length", std::to_string(installer.size())}, {"Connection", "close"}}});
    // The server announces 300,003 bytes and sends 150,001. The test asks just for a failure and
    // does not fix its kind, unlike the altered body below.
    const auto cut = download(release);
    EXPECT_FALSE(cut.has_value());

    // This body arrives whole, so the transfer itself has no reason to fail and the signature
    // check must catch the extra byte.
    service.on("GET", "/bin/velto-installer.exe", octets(installer + "x"));
    const auto changed = download(release);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().kind, UpdateError::Kind::Signature);
}

TEST_F(AppFeed, AStopGivesUpASlowDownloadWithinAboutASecond) {
    offer("1.0.5");
    const auto release = **check();
    service.on("GET", "/bin/velto-installer.exe",
               ScriptedResponse{200, installer, "application/octet-stream", {}, std::chrono::milliseconds(3'000)});
    // Declared before the thread that refers to it, because locals are destroyed in reverse order.
    core::base::StopSource stop;
    core::base::StopThread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto got = download(release, 30s, stop.get_token());
    EXPECT_FALSE(got.has_value());
    // The stop comes after 300 ms while the server holds its answer for 3 s and the download's own
    // limit is 30 s. Returning within 2 s can therefore be explained by neither the answer nor the
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace velto::core::update::app_release_test
