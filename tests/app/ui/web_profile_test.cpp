#include "app/ui/web_profile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kNotFinished = "web profile: the clear did not finish; the next start deletes it";

// A shell whose listed webviews take a clear and answer it as told: at once, never, or by dropping it.
class ClearingApp : public test::FakeApp {
public:
    enum class Answer { Done, Refused, NotStarted, Never, Dropped };
    std::vector<std::string> webviews;
    Answer answer = Answer::Done;
    std::vector<std::string> asked;
    std::vector<platform::ClearDone> unanswered;

    bool clear_browsing_data(std::string_view label, platform::BrowsingData what, platform::ClearDone done) override {
        asked.push_back(std::string(label) + (what == platform::BrowsingData::All ? ":all" : ":cookies"));
        if (std::find(webviews.begin(), webviews.end(), label) == webviews.end()) return false;
        switch (answer) {
            case Answer::Done: done({platform::ClearEnd::Kind::Cleared, {}}); break;
            case Answer::Refused: done({platform::ClearEnd::Kind::Refused, "0x80004005"}); break;
            case Answer::NotStarted: done({platform::ClearEnd::Kind::NotStarted, "no profile"}); break;
            case Answer::Never: unanswered.push_back(std::move(done)); break;
            case Answer::Dropped: break;
        }
        return true;
    }
};

class WebProfileClear : public ::testing::Test {
protected:
    test::TempDir dir;
    session::WebProfileGate gate{dir.path()};
    ClearingApp app;
    core::base::ManualClock clock;
    test::LogCapture log;
};

TEST_F(WebProfileClear, TheFirstListedWebviewThatTakesItClearsAndOpensTheGate) {
    app.webviews = {"indicator"};
    EXPECT_TRUE(clear_web_profile(app, gate, {"home", "indicator", "velto"}, clock));
    EXPECT_EQ(app.asked, (std::vector<std::string>{"home:all", "indicator:all"}));
    EXPECT_TRUE(gate.is_open());
    EXPECT_FALSE(fs::exists(gate.marker()));
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(WebProfileClear, NoWebviewARefusalASilenceOrADroppedRequestKeepTheGateClosed) {
    struct Case {
        std::vector<std::string> webviews;
        ClearingApp::Answer answer;
        std::vector<std::chrono::milliseconds> sleeps;
    };
    const Case cases[] = {
        {{}, ClearingApp::Answer::Done, {}},  // nobody takes it: no wait at all
        {{"home"}, ClearingApp::Answer::Refused, {}}, {{"home"}, ClearingApp::Answer::NotStarted, {}},
        {{"home"}, ClearingApp::Answer::Dropped, {}}, {{"home"}, ClearingApp::Answer::Never, {30'000ms}},
    };
    for (const auto& c : cases) {
        core::base::ManualClock waits;
        app.webviews = c.webviews;
        app.answer = c.answer;
        EXPECT_FALSE(clear_web_profile(app, gate, {"home", "indicator"}, waits));
        EXPECT_EQ(waits.sleeps(), c.sleeps);
        EXPECT_FALSE(gate.is_open());
        EXPECT_TRUE(fs::is_regular_file(gate.marker()));
    }
    EXPECT_TRUE(log.contains(std::string(kNotFinished)));

    // A later clear that finishes opens the gate again in the same run.
    app.answer = ClearingApp::Answer::Done;
    EXPECT_TRUE(clear_web_profile(app, gate, {"home"}, clock));
    EXPECT_TRUE(gate.is_open());
    EXPECT_FALSE(fs::exists(gate.marker()));
}

// What each request makes of the shell's report: the value on the channel and the one line logged.
TEST_F(WebProfileClear, EachRequestMapsItsReportToOneValueAndItsOwnLine) {
    struct Case {
        platform::BrowsingData what;
        ClearingApp::Answer answer;
        std::optional<bool> value;
        std::string line;  // empty: nothing logged
    };
    const Case cases[] = {
        {platform::BrowsingData::All, ClearingApp::Answer::Done, true, ""},
        {platform::BrowsingData::All, ClearingApp::Answer::Refused, false,
         "web profile: WebView2 did not clear it: 0x80004005"},
        {platform::BrowsingData::All, ClearingApp::Answer::NotStarted, std::nullopt, "web profile: no profile"},
        {platform::BrowsingData::Cookies, ClearingApp::Answer::Done, true, ""},
        {platform::BrowsingData::Cookies, ClearingApp::Answer::Refused, false,
         "web profile: WebView2 did not clear the cookies: 0x80004005"},
        {platform::BrowsingData::Cookies, ClearingApp::Answer::NotStarted, std::nullopt, "web profile: no profile"},
        {platform::BrowsingData::Cookies, ClearingApp::Answer::Dropped, std::nullopt, ""},
    };
    app.webviews = {"velto"};
    for (const auto& c : cases) {
        test::LogCapture lines;
        core::base::ManualClock waits;
        app.answer = c.answer;
        const auto report = c.what == platform::BrowsingData::All ? ask_clear_browsing_data(app, "velto")
                                                                  : ask_clear_cookies(app, "velto");
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->wait(waits, kProfileClearWait), c.value);
        EXPECT_TRUE(waits.sleeps().empty());  // the channel had ended: no wait
        std::vector<std::string> logged;
        for (const auto& r : lines.records()) logged.push_back(r.message);
        EXPECT_EQ(logged, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    // A second report of the same request is not heard; a webview that is not there takes nothing.
    app.answer = ClearingApp::Answer::Never;
    const auto report = ask_clear_cookies(app, "velto");
    app.unanswered.back()({platform::ClearEnd::Kind::Cleared, {}});
    app.unanswered.back()({platform::ClearEnd::Kind::Refused, "late"});
    EXPECT_EQ(report->wait(clock, kProfileClearWait), true);
    EXPECT_EQ(ask_clear_cookies(app, "home"), nullptr);
}

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The real operations, except that chosen ones are refused (the tests run as root).
class RefusingOps : public platform::TreeOps {
public:
    // A file removal of this name is refused until its read-only mark is cleared.
    std::string read_only;
    // The removal of this name fails with the error, whatever is done.
    std::string stuck;
    // A listing of this folder also names an entry that is not there (it vanished meanwhile).
    std::string vanishing_in;
    int cleared = 0;

    std::expected<std::vector<fs::path>, std::error_code> list(const platform::OpenFolder& folder) const override {
        auto out = TreeOps::list(folder);
        if (out && folder.path().filename() == vanishing_in) out->push_back("gone-meanwhile");
        return out;
    }
    std::error_code remove_file(platform::OpenFolder& folder, const fs::path& name) override {
        if (name == stuck) return std::make_error_code(std::errc::device_or_resource_busy);
        if (name == read_only && cleared == 0) return std::make_error_code(std::errc::permission_denied);
        return TreeOps::remove_file(folder, name);
    }
    std::error_code clear_read_only(platform::OpenFolder& folder, const fs::path& name) override {
        ++cleared;
        return TreeOps::clear_read_only(folder, name);
    }
};

TEST(WebProfileRemoval, LinksAreRemovedNotFollowedAndReadOnlyEntriesGoOnTheSecondTry) {
    test::TempDir dir;
    const auto profile = dir.path() / "EBWebView";
    const auto outside = dir.path() / "outside";
    write(outside / "keep.txt", "mine");
    write(profile / "Default" / "Cookies", "c");
    write(profile / "Default" / "Local Storage" / "leveldb" / "000003.log", "s");
    write(profile / "locked.dat", "r");
    fs::create_directory_symlink(outside, profile / "Default" / "link-out");
    fs::create_symlink(outside / "keep.txt", profile / "file-link");

    RefusingOps ops;
    ops.read_only = "locked.dat";
    ops.vanishing_in = "Default";
    EXPECT_TRUE(remove_web_profile(profile, ops));
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile)));
    EXPECT_EQ(ops.cleared, 1);
    EXPECT_TRUE(fs::is_regular_file(outside / "keep.txt"));

    // A folder that is not there is gone already.
    EXPECT_TRUE(remove_web_profile(profile, ops));
}

TEST(WebProfileRemoval, AnEntryThatStaysStopsTheWalkAndIsReported) {
    test::TempDir dir;
    const auto profile = dir.path() / "EBWebView";
    write(profile / "a" / "busy.dat", "b");
    RefusingOps ops;
    ops.stuck = "busy.dat";
    test::LogCapture log;
    EXPECT_FALSE(remove_web_profile(profile, ops));
    EXPECT_TRUE(fs::exists(profile / "a" / "busy.dat"));
    EXPECT_TRUE(log.contains("web profile: "));

    // The walk itself gives the missing folder back to its caller.
    EXPECT_EQ(platform::remove_tree_entries(dir.path() / "none"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace velto::app::ui
