/*
 * Drives the handling of second starts and exit events against a fake app whose subsystems are
 * replaced by recorders. Each recorder appends a short string to one shared list, so tests can
 * compare which calls were made, in which order, and that none were made. The subsystems, the
 * quitting flag and the kept restart arguments are global state, so the fixture sets them up
 * before each test and resets them afterwards.
 */
#include "app/lifecycle/second_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/lifecycle/after_quit.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "core/base/log.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::lifecycle {
namespace {

using platform::App;
using test::FakeApp;

// Records what the second start asked the subsystems to do.
struct Recorder {
    std::vector<std::string> calls;
};

class RecordingTray final : public state::Tray {
public:
    explicit RecordingTray(Recorder& r) : r_(r) {}
    void open_app_window(App&) override { r_.calls.push_back("open-window"); }
    void on_menu_event(App&, const std::string& id) override { r_.calls.push_back("menu:" + id); }

private:
    Recorder& r_;
};

// Reports that no meeting is running, but still records save requests. The two kinds of save get
// different strings so that a test can tell which one a path used.
class RecordingMeetings final : public state::Meetings {
public:
    explicit RecordingMeetings(Recorder& r) : r_(r) {}
    std::optional<std::string> running_id(App&) override { return std::nullopt; }
    state::OwnerRelation owner_relation(App&) override { return state::OwnerRelation::NoMeeting; }
    void save_running(App&) override { r_.calls.push_back("save-meeting"); }
    void save_running_blocking(App&, state::ReportLost) override { r_.calls.push_back("save-meeting-blocking"); }
    void still_recording_clicked(App&, const std::vector<std::string>&) override {
        r_.calls.push_back("still-recording");
    }

private:
    Recorder& r_;
};

class SecondStartTest : public ::testing::Test {
protected:
    SecondStartTest() {
        // Starts from the set in use before set-up and holds on to its offer and note objects,
        // which the wrappers below need for parsing links.
        auto n = state::subsystems_before_set_up();
        auto offers = n.call_offers;
        auto notes = n.notes;
        n.tray = std::make_shared<RecordingTray>(rec_);
        n.meetings = std::make_shared<RecordingMeetings>(rec_);
        // Passes parsing on to the wrapped object, so the link rules are still exercised, and
        // records only the opening. The wrapper for notes works the same way.
        struct Offers final : state::CallOffers {
            Offers(std::shared_ptr<state::CallOffers> inner, Recorder& recorder) : in(std::move(inner)), r(recorder) {}
            std::optional<std::string> parse_offer_link(std::string_view t) override { return in->parse_offer_link(t); }
            void open_offer_link(App&, const std::vector<std::string>&) override { r.calls.push_back("offer"); }
            std::shared_ptr<state::CallOffers> in;
            Recorder& r;
        };
        struct NotesRec final : state::Notes {
            NotesRec(std::shared_ptr<state::Notes> inner, Recorder& recorder) : in(std::move(inner)), r(recorder) {}
            std::optional<std::string> open_note_id(std::string_view t) override { return in->open_note_id(t); }
            void open_note(App&, const std::string& id) override { r.calls.push_back("note:" + id); }
            std::shared_ptr<state::Notes> in;
            Recorder& r;
        };
        n.call_offers = std::make_shared<Offers>(offers, rec_);
        n.notes = std::make_shared<NotesRec>(notes, rec_);
        // Has to be read before the next line replaces the global set.
        saved_ = state::subsystems();
        state::set_subsystems(n);
        state::quitting().store(false);
        // The result is dropped on purpose: taking also empties the store, so no start kept by an
        // earlier test leaks into this one.
        take_restart_args();
    }
    ~SecondStartTest() override {
        // The recorders hold references to rec_, so the earlier set goes back while rec_ still
        // exists.
        state::set_subsystems(saved_);
        state::quitting().store(false);
        take_restart_args();
    }

    Recorder rec_;
    state::Subsystems saved_;
    FakeApp app_;
};

TEST_F(SecondStartTest, TheFirstMatchingRuleDecides) {
    struct Case {
        std::vector<std::string> args;  // after the program path
        std::vector<std::string> calls;
    };
    // Rows with several matches show the order of the rules: an offer link wins over a note link
    // that stands before it, and an open-in-account link wins over --background. Of two note links
    // the first counts, and "OPEN-NOTE/ab-9//" yields the id ab-9, so letter case and trailing
    // slashes do not matter. --prepare-update followed by another argument is handled as an
    // ordinary start.
    const std::vector<Case> cases = {
        {{}, {"open-window"}},
        {{"--prepare-update", "x"}, {"open-window"}},
        {{"--background"}, {}},
        {{"com.velto.dictation://open-note/A_1", "com.velto.dictation://offer-meeting/BEEF"}, {"offer"}},
        {{"x", "com.velto.dictation://OPEN-NOTE/ab-9//", "com.velto.dictation://open-note/zz"}, {"note:ab-9"}},
        {{"com.velto.dictation://offer-meeting/xyz"}, {}},  // not hex: any other link of ours
        {{"com.velto.dictation://still-recording/end/0a1b", "--background"}, {"still-recording"}},
        {{"--background", "com.velto.dictation://open-in-account/n1"}, {"open-window"}},
        {{"com.velto.dictation://sign-in?code=1", "--background"}, {}},
        {{"--after-pid=12", "--somewhere"}, {"open-window"}},
    };
    for (const auto& c : cases) {
        rec_.calls.clear();
        // The table leaves out the program path, which comes first in a real argument list.
        std::vector<std::string> args{"/opt/velto"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        on_second_start(app_, args, "/");
        EXPECT_EQ(rec_.calls, c.calls) << ::testing::PrintToString(c.args);
    }
}

TEST_F(SecondStartTest, ALoneLinkOfOurSchemeGoesToTheDeepLinkService) {
    std::vector<std::vector<std::string>> heard;
    app_.deep_links()->listen([&](App&, const std::vector<std::string>& urls) { heard.push_back(urls); });
    on_second_start(app_, {"/opt/velto", "com.velto.dictation://sign-in/cb?code=1"}, "/");
    on_second_start(app_, {"/opt/velto", "https://example.com/x"}, "/");
    on_second_start(app_, {"/opt/velto", "com.velto.dictation://a", "b"}, "/");
    // Three starts give one event: the https link has another scheme, and the last start has a
    // second argument beside its link.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::vector<std::string>{"com.velto.dictation://sign-in/cb?code=1"});
    EXPECT_EQ(app_.deep_links()->current(), heard[0]);
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"open-window"}) << "only the https link opens the window";
}

TEST_F(SecondStartTest, WhileQuittingTheFirstStartIsKeptForTheRestart) {
    velto::test::LogCapture capture;
    state::quitting().store(true);
    on_second_start(app_, {"/opt/velto"}, "/");
    on_second_start(app_, {"/opt/velto", "--other"}, "/");
    on_second_start(app_, {"/opt/velto", "--background"}, "/");
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_TRUE(capture.contains("a second start in the background: velto is already running"));
    // The first start had only the program path, which is not kept, so the list is empty. An empty
    // list means restart without arguments, while nullopt means that nothing was kept. "--other"
    // came later and did not replace it. Taking clears the store, hence nullopt on the second
    // call.
    EXPECT_EQ(take_restart_args(), std::vector<std::string>{}) << "an empty list still restarts";
    EXPECT_EQ(take_restart_args(), std::nullopt);

    // A quit that stops short opens the kept start at once.
    keep_restart_args({"--x"});
    // The quitting flag is still set here from above. The call has to clear it and then treat
    // "--x" as an ordinary start, which opens the window.
    open_second_start_after_quit(app_);
    EXPECT_FALSE(state::quitting().load());
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"open-window"});
    EXPECT_TRUE(capture.contains("a second start came in during the quit that stopped short: opened now"));
}

TEST_F(SecondStartTest, TheInstallersRequestSavesAndExits) {
    on_second_start(app_, {"/opt/velto", "--prepare-update"}, "/");
    EXPECT_TRUE(state::quitting().load());
    ASSERT_TRUE([&] {
        // The exit may come after on_second_start has returned, so this polls for up to 200 × 10
        // ms = 2 s and stops early once an exit is recorded.
        for (int i = 0; i < 200 && app_.exits.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !app_.exits.empty();
    }());
    EXPECT_EQ(app_.exits, std::vector<int>{0});
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"save-meeting"});
}

TEST_F(SecondStartTest, TheRunCallbackRefusesExitsWithoutACode) {
    platform::RunEvent no_code{platform::RunEvent::Kind::ExitRequested, std::nullopt};
    // quit gives its decision by writing prevent_exit into the event, so each event is a variable
    // that is read afterwards.
    quit(app_, no_code);
    EXPECT_TRUE(no_code.prevent_exit);
    platform::RunEvent with_code{platform::RunEvent::Kind::ExitRequested, 0};
    quit(app_, with_code);
    EXPECT_FALSE(with_code.prevent_exit);
    // The final exit does the quit work; without a quit under way nothing restarts.
    platform::RunEvent exit{platform::RunEvent::Kind::Exit, 0};
    quit(app_, exit);
    // The list holds exactly one entry, which also shows that the two exit requests above saved
    // nothing.
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"save-meeting-blocking"});
}

}  // namespace
}  // namespace velto::app::lifecycle
