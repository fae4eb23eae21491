/*
 * Checks where a run keeps its local data and how the sign-out markers are stored there.
 * server_folder turns the server address, and optionally the web address, into a relative folder
 * name, or into nothing when the base folder itself is meant; resolve joins that name to the base
 * folder, creates it and records the web view folder. That record lasts beyond a single call, so
 * the test using it resets it first and last. The marker tests write, read and clear small files,
 * and expect file errors to reach the log and not the caller.
 */
#include "core/store/data_folder.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "core/store/sign_out_markers.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::store {
namespace {

namespace fs = std::filesystem;

// Turns the result into plain text for the table. No value means the base folder itself.
std::optional<std::string> folder_for(const std::string& address) {
    auto parsed = core::base::parse_absolute_url(address);
    // Returned as text, so that an address that fails to parse can't pass for the empty result of
    // velto's own server.
    if (!parsed) return "unparsed: " + parsed.error();
    auto sub = core::store::server_folder(*parsed);
    if (!sub) return std::nullopt;
    // The generic form has forward slashes on Windows too, so one table serves each platform.
    return sub->generic_string();
}

TEST(DataFolder, ServerFolderNames) {
    const std::string prod(core::service::kProdApiOrigin);
    struct Case {
        std::string address;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {prod, std::nullopt},
        {prod + "/v1/", std::nullopt},
        {prod + ":443", std::nullopt},
        {"HTTPS" + prod.substr(5), std::nullopt},
        {"http://Dev.Example.TEST:4000", "other-server/http-dev.example.test-4000"},
        {"https://dev.example.test", "other-server/https-dev.example.test-443"},
        {"http://127.0.0.1:4000", "other-server/http-127.0.0.1-4000"},
        {"ws://h", "other-server/ws-h-80"},
        {"ftp://h", "other-server/ftp-h-21"},
        {"http://we%20ird_h%C3%A9st:1", "other-server/http-we_ird_h_st-1"},
        {"http://" + std::string(70, 'a') + ":1", "other-server/http-" + std::string(64, 'a') + "-1"},
        {"custom:/path", "other-server/custom-no-host-0"},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_for(c.address), c.folder) << c.address;
}

// A web application that is not its API server's own keeps a folder of its own: velto's own server
// shown through another web origin never shares the person's data folder, and another server's
// folder is shared only by the web application of its own origin (on this machine, of its own host
// and scheme at any port, as the development service serves it; or velto's compiled-in ones).
TEST(DataFolder, AWebApplicationOfAnotherPlaceKeepsAFolderOfItsOwn) {
    const std::string prod(core::service::kProdApiOrigin);
    const std::string prod_web(core::service::kProdWebOrigin);
    // Built from the compiled-in origin, so the expected names follow if that address changes.
    const std::string prod_name = "https-" + std::string(core::base::parse_absolute_url(prod)->host()) + "-443";
    const struct {
        std::string api;
        std::string web;
        std::optional<std::string> folder;
    } cases[] = {
        {prod, prod_web, std::nullopt},
        {prod, prod_web + "/notes?x=1", std::nullopt},
        {prod, "http://127.0.0.1:3000", "other-server/" + prod_name + "+web-http-127.0.0.1-3000"},
        {prod, "https://Staging.Example.TEST", "other-server/" + prod_name + "+web-https-staging.example.test-443"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:3000", "other-server/http-127.0.0.1-4000"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:5123", "other-server/http-127.0.0.1-4000"},
        // Another server's own host: only its own origin is its web application.
        {"https://dev.example.test", "https://dev.example.test/app", "other-server/https-dev.example.test-443"},
        {"https://dev.example.test", "https://dev.example.test:8443",
         "other-server/https-dev.example.test-443+web-https-dev.example.test-8443"},
        {"https://dev.example.test", "http://dev.example.test",
         "other-server/https-dev.example.test-443+web-http-dev.example.test-80"},
        {"http://127.0.0.1:4000", "https://127.0.0.1:5123",
         "other-server/http-127.0.0.1-4000+web-https-127.0.0.1-5123"},
        {"http://127.0.0.1:4000", prod_web, "other-server/http-127.0.0.1-4000"},
        {"http://dev.example.test:4000", "http://web.example.test:3000",
         "other-server/http-dev.example.test-4000+web-http-web.example.test-3000"},
    };
    for (const auto& c : cases) {
        const auto sub = server_folder(*core::base::parse_absolute_url(c.api), *core::base::parse_absolute_url(c.web));
        EXPECT_EQ(sub ? std::optional(sub->generic_string()) : std::nullopt, c.folder) << c.api << " " << c.web;
    }
}

TEST(DataFolder, ResolveMakesTheServerFolderOnceAndKeepsTheFirstProfileFolder) {
    // The first folder recorded stays in force, so a value left by an earlier test in this process
    // would decide the result here.
    core::store::detail::reset_webview_folder();
    test::TempDir dir;
    const fs::path local = dir / "com.velto.windows";
    {
        velto::test::LogCapture capture;
        auto same =
            core::store::resolve(local, *core::base::parse_absolute_url(std::string(core::service::kProdApiOrigin)),
                                 core::service::compiled_web_url(core::service::Environment::Prod));
        EXPECT_EQ(same.value(), local);
        // For velto's own server resolve only returns the path: it creates nothing, records no web
        // view folder and logs nothing.
        EXPECT_FALSE(fs::exists(local));
        EXPECT_FALSE(core::store::webview_folder());
        EXPECT_TRUE(capture.records().empty());
    }
    velto::test::LogCapture capture;
    const auto prod_web = core::service::compiled_web_url(core::service::Environment::Prod);
    auto other = core::store::resolve(local, *core::base::parse_absolute_url("http://a.test:4000"), prod_web);
    EXPECT_EQ(other.value(), local / "other-server/http-a.test-4000");
    // Another server's folder is created by resolve itself, together with its missing parents, as
    // not even the base folder existed.
    EXPECT_TRUE(fs::is_directory(*other));
    EXPECT_EQ(core::store::webview_folder(), *other / "EBWebView");
    EXPECT_TRUE(capture.contains("local data: this run talks to another server than velto's and keeps its own folder"));
    ASSERT_TRUE(core::store::resolve(local, *core::base::parse_absolute_url("http://b.test:4000"), prod_web));
    // The second server has a data folder of its own, but the web view folder remains that of
    // a.test.
    EXPECT_EQ(core::store::webview_folder(), *other / "EBWebView");
    EXPECT_FALSE(capture.contains("another web application"));

    // velto's own server through a web application of another place: a folder of its own, said.
    core::store::detail::reset_webview_folder();
    // The reset lets this call record its own web view folder; without it the one of a.test would
    // still be returned.
    auto web = core::store::resolve(local, *core::base::parse_absolute_url(std::string(core::service::kProdApiOrigin)),
                                    *core::base::parse_absolute_url("http://127.0.0.1:3000/"));
    ASSERT_TRUE(web);
    EXPECT_NE(*web, local);
    EXPECT_TRUE(fs::is_directory(*web));
    EXPECT_EQ(core::store::webview_folder(), *web / "EBWebView");
    EXPECT_TRUE(capture.contains(
        "local data: this run shows another web application than its server's (http://127.0.0.1:3000) and keeps its "
        "own folder"));

    // A folder that cannot be made is the error.
    test::write_text(dir / "file", "x");
    // The base path is a plain file here, so no folder can be created below it.
    EXPECT_FALSE(core::store::resolve(dir / "file", *core::base::parse_absolute_url("http://c.test"), prod_web));
    // Leaves no recorded folder behind for tests that run later in this process.
    core::store::detail::reset_webview_folder();
}

TEST(SignOutMarkers, SettingsListReadsLinesInOrder) {
    test::TempDir dir;
    const fs::path marker = dir / "sign-out-settings.pending";
    // A missing file counts as an empty list, not as an error.
    EXPECT_TRUE(pending_settings_accounts(marker).empty());
    test::write_text(marker, "  acct-1 \r\n\r\n   \nacct-2\r\n");
    // Spaces and carriage returns around a name are trimmed, and lines with nothing else are
    // skipped.
    EXPECT_EQ(pending_settings_accounts(marker), (std::vector<std::string>{"acct-1", "acct-2"}));
    test::write_text(marker, "acct-1\n\xff\n");
    // The byte 0xFF can't occur in UTF-8. One such line voids the whole list, including the good
    // acct-1 before it.
    EXPECT_TRUE(pending_settings_accounts(marker).empty());

    velto::test::LogCapture capture;
    // Clearing doesn't depend on the content: the marker still holds the unreadable bytes at this
    // point.
    clear_sign_out_settings_marker(marker);
    EXPECT_FALSE(fs::exists(marker));
    clear_sign_out_settings_marker(marker);  // already gone: no failure, nothing logged
    EXPECT_TRUE(capture.records().empty());
}

TEST(SignOutMarkers, WipeMarkerIsWrittenWholeAndCleared) {
    test::TempDir dir;
    const auto markers = SignOutMarkers::in(dir / "nested");
    velto::test::LogCapture capture;
    // The folder "nested" does not exist yet, so the write has to create it.
    write_sign_out_wipe_marker(markers, "acct-9");
    EXPECT_EQ(test::read_text(markers.wipe), "acct-9");
    // Without an account the marker is still written, as an empty file that replaces the old text;
    // the count of one entry below shows that it is there.
    write_sign_out_wipe_marker(markers, std::nullopt);
    EXPECT_EQ(test::read_text(markers.wipe), "");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "nested"), fs::directory_iterator()), 1);
    clear_sign_out_wipe_marker(markers);
    // The second call finds nothing to delete, and the empty log further down shows that this is
    // no failure.
    clear_sign_out_wipe_marker(markers);
    EXPECT_FALSE(fs::exists(markers.wipe));
    EXPECT_TRUE(capture.records().empty());

    // A marker that cannot be deleted is logged, not passed on.
    test::write_text(markers.wipe / "inside", "x");
    test::write_text(dir / "nested/sign-out-settings.pending/inside", "x");
    // Both marker names are now folders with a file inside, which a plain delete refuses to
    // remove.
    clear_sign_out_wipe_marker(markers);
    clear_sign_out_settings_marker(markers.settings);
    EXPECT_TRUE(capture.contains("sign-out marker: "));
    EXPECT_TRUE(capture.contains("sign-out settings marker: "));

    // A marker that cannot be written is logged, not passed on.
    test::write_text(dir / "blocked", "file, not folder");
    // A plain file stands where the marker's folder would be, so the marker can't be created
    // there.
    write_sign_out_wipe_marker(SignOutMarkers::in(dir / "blocked"), "acct");
    EXPECT_TRUE(capture.contains("sign-out marker: "));
}

}  // namespace
}  // namespace velto::core::store
