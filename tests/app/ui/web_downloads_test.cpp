#include "app/ui/web_downloads.h"

#include <gtest/gtest.h>

#include "app/session/account_gone.h"
#include "app/ui/sign_in_texts.h"
#include "app/ui/site_links.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "core/base/utf8.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace {

namespace fs = std::filesystem;

TEST(WebDownloadNames, AFileOfTheSameNameGivesTheNextFreeNumber) {
    test::TempDir dir;
    for (const char* name : {"report.pdf", "report (2).pdf", ".env", "notes.tar.gz", "README"})
        test::write_text(dir / name, "x");
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report (3).pdf"}, {".env", ".env (2)"},       {"notes.tar.gz", "notes.tar (2).gz"},
        {"README", "README (2)"},         {"fresh.txt", "fresh.txt"},
    };
    for (const auto& [asked, saved] : cases) EXPECT_EQ(free_download_path(dir / asked), dir / saved) << asked;
    // A destination without a file name (its folder exists) is named "download".
    EXPECT_EQ(free_download_path(dir.path() / ""), dir / "download (2)");
}

TEST(WebDownloadNames, NamesAreCleanedOfWhatNoFileNameKeeps) {
    const std::string a300(300, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"a\x01"
         "b\x7f\tc.txt",
         "a_b__c.txt"},
        {"invoice\u202Efdp.exe", "invoice_fdp.exe"},  // right-to-left override
        {"a\u2066b\u200Fc\u061C.txt", "a_b_c_.txt"},  // isolates and marks
        {"a<b>:c\"d|e?f*g.txt", "a_b__c_d_e_f_g.txt"},
        {"\xff\xfe.txt", "\uFFFD\uFFFD.txt"},  // not UTF-8
        {"CON.txt", "_CON.txt"},
        {"lpt1", "_lpt1"},
        {"console.txt", "console.txt"},
        // Windows' reserved device names: the part before the first dot, its trailing spaces and
        // dots left off, in any case, superscript digits too.
        {"CON .txt", "_CON .txt"},
        {"nul. .tar.gz", "_nul. .tar.gz"},
        {"Aux", "_Aux"},
        {"coNIn$.log", "_coNIn$.log"},
        {"COM\u00B9.txt", "_COM\u00B9.txt"},
        {"LPT\u00B2", "_LPT\u00B2"},
        {"lpt\u00B3.doc", "_lpt\u00B3.doc"},
        {"com0", "_com0"},
        {"COM\u2074.txt", "COM\u2074.txt"},  // Windows reserves only the superscript one, two and three
        {"com10.txt", "com10.txt"},
        {"CONSOLE .txt", "CONSOLE .txt"},
        {"x CON.txt", "x CON.txt"},
        {"  report.pdf. . ", "report.pdf"},
        {"...", "download"},
        {"", "download"},
        {"\xc2\x85", "_"},  // a C1 control
        {a300 + ".pdf", std::string(251, 'a') + ".pdf"},
        {a300, std::string(255, 'a')},
        {a300 + "." + std::string(20, 'x'), std::string(255, 'a')},  // too long to be an extension
        // A dot part too long to be an extension is kept whole or dropped whole, never cut inside.
        {std::string(250, 'a') + ".verylongextension123", std::string(250, 'a')},
        {std::string(230, 'a') + ".verylongextension123", std::string(230, 'a') + ".verylongextension123"},
        {std::string(240, 'a') + ".verylongextension123", std::string(240, 'a')},
        // Checked once fitted: a cut that leaves a device name before the first dot, or a space or a
        // dot at the end, which Windows would drop.
        {"NUL" + std::string(300, ' ') + "x.txt", "_NUL" + std::string(247, ' ') + ".txt"},
        {"com1." + std::string(300, ' ') + "x.txt", "_com1." + std::string(245, ' ') + ".txt"},
        {std::string(250, 'a') + std::string(10, ' ') + "b", std::string(250, 'a')},
        {std::string(254, 'a') + ".." + std::string(20, 'b'), std::string(254, 'a')},
    };
    for (const auto& [asked, saved] : cases) EXPECT_EQ(clean_download_name(asked), saved) << asked;
    // Cut on a character boundary: 200 two-byte letters and the extension.
    std::string letters;
    for (int i = 0; i < 200; ++i) letters += "\u00e9";
    const auto cut = clean_download_name(letters + ".txt");
    EXPECT_EQ(cut, letters.substr(0, 250) + ".txt");
    const auto after_bad_byte = clean_download_name(letters.substr(1) + ".txt");
    EXPECT_EQ(after_bad_byte.size(), 255u);
    EXPECT_TRUE(core::base::is_valid_utf8(after_bad_byte));
}

TEST(WebDownloadNames, TheDestinationIsTheLastPartInTheDownloadsFolder) {
    test::TempDir dir;
    const auto downloads = dir.path() / "Downloads";
    const std::pair<const char*, const char*> cases[] = {
        {"../../x.exe", "x.exe"},           {"/etc/passwd", "passwd"}, {"C:\\Windows\\System32\\evil.dll", "evil.dll"},
        {"..\\..\\start.bat", "start.bat"}, {"/tmp/", "download"},     {"..", "download"},
    };
    for (const auto& [asked, saved] : cases) {
        const auto path = download_destination(downloads, asked);
        ASSERT_TRUE(path) << asked;
        EXPECT_EQ(*path, downloads / saved) << asked;
    }
    // The folder is made, and a name taken (by a link to nothing, too, where links can be made)
    // gets a number that still fits.
    EXPECT_TRUE(fs::is_directory(downloads));
    std::error_code no_links;
    fs::create_symlink(dir.path() / "nowhere", downloads / "x.exe", no_links);
    if (no_links) test::write_text(downloads / "x.exe", "x");  // wine makes no links
    EXPECT_EQ(*download_destination(downloads, "x.exe"), downloads / "x (2).exe");
    const std::string long_name = std::string(251, 'b') + ".pdf";
    test::write_text(downloads / long_name, "x");
    EXPECT_EQ(*download_destination(downloads, std::string(400, 'b') + ".pdf"),
              downloads / (std::string(247, 'b') + " (2).pdf"));
}

TEST(WebDownloadNames, AttachmentsOpenedByTheirExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"velto-attachment-1700000000000.PDF", true},
        {"velto-attachment-1700000000000.jpeg", true},
        {"velto-attachment-1700000000000.webp", true},
        {"velto-attachment-1700000000000.docx", false},
        {"velto-attachment-1700000000000.csv", false},
        {"Velto-attachment-1700000000000.pdf", false},
        {"velto-attachment-1700000000000", false},
        {".pdf", false},
        {"report.pdf", false},
        {"velto-attachment-.png", true},
    };
    for (const auto& [name, viewable] : cases)
        EXPECT_EQ(is_viewable_attachment(fs::path("/d") / name), viewable) << name;
    EXPECT_FALSE(is_viewable_attachment(fs::path("/d/..")));
    EXPECT_FALSE(is_viewable_attachment(fs::path("/d/")));
}

TEST(WebDownloadNames, TheAttachmentScriptQuotesTheAddress) {
    const auto script = attachment_script("blob:https://app.velto.app/1\"+alert(1)+\"", 1700000000123);
    EXPECT_NE(script.find(R"(fetch("blob:https://app.velto.app/1\"+alert(1)+\""))"), std::string::npos) << script;
    EXPECT_NE(script.find(R"(a.download="velto-attachment-"+"1700000000123"+e)"), std::string::npos) << script;
    EXPECT_NE(script.find(R"(["image/png",".png"])"), std::string::npos);
    EXPECT_NE(script.find(R"(console.warn("velto: attachment not opened",x))"), std::string::npos);
}

// A shell that keeps the files it was asked to open or show.
class FilesApp : public test::FakeApp {
public:
    std::expected<void, std::string> open_file(const fs::path& path) override {
        if (refuse_open) return std::unexpected(std::string("no program for it"));
        files.push_back(path.filename().string());
        return {};
    }
    std::expected<void, std::string> reveal_file(const fs::path& path) override {
        revealed.push_back(path.filename().string());
        return {};
    }
    std::vector<std::string> files;
    std::vector<std::string> revealed;
    bool refuse_open = false;
};

class WebDownloadsFlow : public signin::test_support::SignInFlowTest {
protected:
    WebDownloadsFlow() {
        detail::reset_records();
        detail::reset_web_downloads();
        state->downloads_folder = downloads.path();
        app.state().manage(state);
    }
    ~WebDownloadsFlow() override {
        detail::reset_records();
        detail::reset_web_downloads();
    }
    // Asks and finishes a download as the webview would; the path it went to.
    fs::path download(const std::string& url, const std::string& name, bool ok = true) {
        fs::path path = downloads / name;
        if (!on_web_download(app, url, path)) return {};
        if (ok) test::write_text(path, "x");
        on_web_download(app, url, ok ? path : fs::path(), ok);
        return path;
    }
    test::TempDir downloads;
    FilesApp app;
};

TEST_F(WebDownloadsFlow, OnlyTheAppsOriginsDownloadOthersGoToTheBrowser) {
    fs::path path = downloads / "x.pdf";
    EXPECT_FALSE(on_web_download(app, "https://files.example.com/x.pdf", path));
    EXPECT_FALSE(on_web_download(app, "not an address", path));
    EXPECT_EQ(app.opened, std::vector<std::string>{"https://files.example.com/x.pdf"});

    // Saved under another name: told, and shown in its folder.
    test::write_text(downloads / "report.pdf", "x");
    test::write_text(downloads / "report (2).pdf", "x");
    EXPECT_EQ(download("https://app.velto.app/files/report.pdf", "report.pdf"), downloads / "report (3).pdf");
    ASSERT_EQ(app.notification_bodies.size(), 1u);
    EXPECT_EQ(app.notification_bodies[0], "Saved as \u201creport (3).pdf\u201d in Downloads");
    EXPECT_EQ(app.revealed, std::vector<std::string>{"report (3).pdf"});

    // A failure tells the person only of a download velto let start and still remembers.
    download("https://api.velto.app/v1/export.csv", "export.csv", false);
    EXPECT_EQ(app.notification_bodies.back(), "The download failed. Try again.");
    for (int i = 0; i < 33; ++i) {
        fs::path p = downloads / "many.txt";
        ASSERT_TRUE(on_web_download(app, "https://app.velto.app/f/" + std::to_string(i), p));
    }
    on_web_download(app, "https://app.velto.app/f/0", {}, false);
    EXPECT_EQ(app.notification_bodies.size(), 2u);
}

// Whatever path the page asks for, the file goes into the Downloads folder under a clean name, and
// the person is told the name it got; a name over 255 bytes is cut, not a failure.
TEST_F(WebDownloadsFlow, ThePagesPathIsNeverTaken) {
    test::TempDir elsewhere;
    // (A UTF-8 text becomes a path as such: the webview gives its paths in UTF-16.)
    fs::path path = elsewhere.path() / fs::path(u8"../../run\u202Efdp.exe");
    ASSERT_TRUE(on_web_download(app, "https://app.velto.app/files/1", path));
    EXPECT_EQ(path, downloads / "run_fdp.exe");
    path = "/etc/cron.d/job";
    ASSERT_TRUE(on_web_download(app, "https://app.velto.app/files/2", path));
    EXPECT_EQ(path, downloads / "job");

    const std::string long_name = std::string(300, 'n') + ".pdf";
    const auto saved = download("https://app.velto.app/files/3", long_name);
    EXPECT_EQ(saved, downloads / (std::string(251, 'n') + ".pdf"));
    EXPECT_TRUE(fs::exists(saved));
    ASSERT_EQ(app.notification_bodies.size(), 1u);
    EXPECT_EQ(app.notification_bodies[0], "Saved as \u201c" + std::string(251, 'n') + ".pdf\u201d in Downloads");
}

TEST_F(WebDownloadsFlow, TheWindowsOwnAttachmentsOpenOthersAreShown) {
    const std::string blob = "blob:https://app.velto.app/9a1";
    note_attachment_blob(blob);
    download(blob, "velto-attachment-1700000000000.PNG");
    EXPECT_EQ(app.files, std::vector<std::string>{"velto-attachment-1700000000000.PNG"});

    note_attachment_blob(blob + "b");
    download(blob + "b", "velto-attachment-1700000000001.csv");
    // A file the server only named like an attachment is not opened.
    download("https://app.velto.app/files/x", "velto-attachment-x.pdf");
    EXPECT_EQ(app.files.size(), 1u);
    EXPECT_EQ(app.revealed, (std::vector<std::string>{"velto-attachment-1700000000001.csv", "velto-attachment-x.pdf"}));

    // A viewer that does not open falls back to the folder.
    app.refuse_open = true;
    note_attachment_blob(blob + "c");
    download(blob + "c", "velto-attachment-1700000000002.pdf");
    EXPECT_EQ(app.revealed.back(), "velto-attachment-1700000000002.pdf");
    EXPECT_TRUE(app.notification_bodies.empty());
}

TEST(SiteLinks, PagesPerLanguageAndTheNoticeAfterADeletedAccount) {
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"help", "nl", "https://www.velto.app/nl/help/"},
        {"terms", "nl", "https://www.velto.app/en/legal/terms/"},
        {"terms", "de", "https://www.velto.app/de-de/legal/agb/"},
        {"imprint", "fr", "https://www.velto.app/fr/legal/mentions-legales/"},
        {"retention", "es", "https://www.velto.app/es-es/help/privacy/retencion-eliminacion/"},
        {"help", "pt", "https://www.velto.app/en/help/"},
        {"help", "DE", "https://www.velto.app/en/help/"},
        {"help", "de-DE", "https://www.velto.app/en/help/"},
        {"support", "fr", "mailto:support@velto.app"},
        {"Help", "en", std::nullopt},
        {"xyz", "de", std::nullopt},
    };
    for (const auto& [kind, language, link] : cases) EXPECT_EQ(site_link(kind, language), link) << kind << language;

    set_sign_out_notice_key("signin.expiredEmail");
    EXPECT_TRUE(sign_out_notice("en", false, nullptr).has_value());
    EXPECT_EQ(sign_out_notice_link("en", false, nullptr), std::nullopt);
    set_sign_out_notice_key("signin.accountDeleted");
    session::RemovalQueue removals(std::make_shared<session::StoredWake>());
    removals.queue_deleted("acc-1");
    EXPECT_EQ(sign_out_notice("de", false, &removals), std::nullopt);
    EXPECT_EQ(sign_out_notice_link("de", false, &removals), std::nullopt);
    removals.finish_latest("acc-1");
    EXPECT_TRUE(sign_out_notice("de", false, &removals).has_value());
    EXPECT_EQ(sign_out_notice_link("de", true, &removals), std::nullopt);
    EXPECT_EQ(sign_out_notice_link("de", false, &removals),
              "https://www.velto.app/de-de/help/privacy/aufbewahrung-loeschung/");
    // Taken while signed in: gone.
    EXPECT_EQ(sign_out_notice("de", true, &removals), std::nullopt);
    EXPECT_EQ(sign_out_notice("de", false, &removals), std::nullopt);
}

TEST(SystemProxy, AnyNonBlankProxyVariableUpperCaseFirst) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        bool proxy;
    } cases[] = {
        {{}, false},
        {{{"HTTPS_PROXY", "   "}, {"http_proxy", "proxy.corp:3128"}}, true},
        {{{"HTTPS_PROXY", " \t"},
          {"https_proxy", "\n"},
          {"HTTP_PROXY", ""},
          {"http_proxy", "\xE2\x80\x83"},
          {"ALL_PROXY", " "},
          {"all_proxy", " "}},
         false},
        {{{"all_proxy", "socks5://p:1080"}}, true},
        {{{"https_proxy", "\xFF"}}, false},  // not valid text: passed over
        {{{"NO_PROXY", "x"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(system_proxy_configured(platform::MapEnvironment(c.vars)), c.proxy);
}

}  // namespace
}  // namespace velto::app::ui
