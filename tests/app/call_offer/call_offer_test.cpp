/*
 * Checks how a call app on the microphone becomes an offer to record, and what a click on that
 * offer does. The first fixture runs the watch by hand against a fake world, five seconds a pass,
 * keeping the tracker state between passes. The second signs a person in, shows real notice texts
 * through the toast layer and feeds the link from the toast back in as a click. Its tray, meetings
 * and start hook only count or answer, and since they sit in shared state and point at the
 * fixture, they are removed before it is destroyed. The remembered offer is shared too, and is
 * emptied on both sides of each test.
 */
#include "app/call_offer/call_offer.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "app/state/subsystems.h"
#include "core/base/stop.h"
#include "platform/toast.h"
#include "tests/support/fake_app.h"
#include "tests/support/fixed_random.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test::call_offer_app_test {
namespace {

using namespace app::call_offer;
using namespace std::chrono_literals;
using core::call_offer::MicUse;
using core::call_offer::ShownOffer;

// Number signs stand where a path has its separators; the watch turns this program into the
// offered name "Zoom".
const std::string kZoom = "C:#Program Files#Zoom#zoom.exe";

// A fake world for the watch: who is signed in, the setting, busy, the microphone list.
struct World {
    std::optional<std::string> person = "ann";
    bool offers_on = true;
    bool busy = false;
    std::vector<MicUse> users;
    bool users_fail = false;
    std::vector<std::string> offered;
    int clears = 0;

    // The callbacks read the fields through this, so a test changes the world by assigning a field
    // and the next pass sees it. The World must stay at its address for as long as the sides are
    // used.
    WatchSides sides() {
        WatchSides s;
        s.signed_in_user_id = [this] { return person; };
        s.offers_on = [this] { return offers_on; };
        s.busy = [this] { return busy; };
        s.microphone_users = [this] {
            if (users_fail) throw std::runtime_error("the job panicked");
            return users;
        };
        s.offer = [this](std::string_view name) { offered.emplace_back(name); };
        s.clear_shown_offer = [this] { ++clears; };
        return s;
    }
};

class CallOfferWatch : public ::testing::Test {
protected:
    // Time moves on before each pass, so passes(4) covers 20 seconds. The same state_ is handed in
    // throughout, which is how one call of passes() continues the last.
    void passes(int n) {
        for (int i = 0; i < n; ++i) {
            now_ += 5s;
            pass(state_, sides_, now_);
        }
    }
    World world_;
    // Built from world_, which therefore has to be declared above it.
    WatchSides sides_ = world_.sides();
    WatchState state_;
    core::base::Clock::steady_time now_{std::chrono::hours(10)};
};

TEST_F(CallOfferWatch, PassesEveryFiveSecondsAndAFailingListNeverEndsThem) {
    core::base::ManualClock clock;
    core::base::StopSource stop;
    int seen = 0;
    auto sides = world_.sides();
    // Only the microphone list is replaced in this copy; offers still land in world_. The first
    // list is empty, the second read throws, and Zoom is there from the third to the sixth.
    sides.microphone_users = [&]() -> std::vector<MicUse> {
        ++seen;
        if (seen == 2) throw std::runtime_error("the job panicked");
        if (seen == 6) stop.request_stop();
        return seen < 3 ? std::vector<MicUse>{} : std::vector<MicUse>{{kZoom, 1}};
    };
    LogCapture log;
    watch(sides, "C:#velto#velto.exe", clock, stop.get_token());
    EXPECT_EQ(seen, 6);
    // Seven sleeps for six passes show that the watch sleeps before each pass. The stop is
    // requested inside the sixth pass, which still finishes, and it ends the seventh sleep.
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(7, 5s))
        << "six passes and the sleep the stop ended";
    EXPECT_TRUE(log.contains("the programs on the microphone could not be read: the job panicked"));
    EXPECT_EQ(world_.offered, std::vector<std::string>{"Zoom"});
    EXPECT_TRUE(log.contains("call app on the microphone: Zoom; offering meeting notes"));
}

TEST_F(CallOfferWatch, OffersOnceThenNothingWhileOffOrNobodyIsSignedIn) {
    // A pass with an empty list comes first, so that Zoom is seen to arrive. A program already
    // there at the first look would count as an old call and bring no offer.
    passes(1);
    world_.users = {{kZoom, 1}};
    passes(4);
    EXPECT_EQ(world_.offered, std::vector<std::string>{"Zoom"});
    // The store unreadable for a pass: the offered call is kept through its grace.
    world_.users_fail = true;
    // pass() is called here without watch() around it, so it has to handle the throw itself; an
    // exception that got out would fail the test.
    passes(1);
    world_.users_fail = false;
    passes(3);
    EXPECT_EQ(world_.offered.size(), 1u);

    // Off: the tracker is emptied in every pass, and the call running when it comes back on is old.
    world_.offers_on = false;
    passes(2);
    EXPECT_TRUE(state_.tracker.apps.empty());
    // The number beside the path changes with each new use of the microphone. Use 2 begins while
    // offers are off, so it is not offered later, although the tracker was empty when they came
    // back on.
    world_.users = {{kZoom, 2}};
    passes(2);
    EXPECT_TRUE(state_.tracker.apps.empty());
    world_.offers_on = true;
    passes(3);
    EXPECT_EQ(world_.offered.size(), 1u);

    // Nobody signed in: the same, and the shown offer is cleared once on the way out and once back.
    const int clears = world_.clears;
    world_.person.reset();
    passes(2);
    EXPECT_TRUE(state_.tracker.apps.empty());
    world_.person = "ann";
    world_.users = {{kZoom, 3}};
    passes(3);
    // One clear for Ann leaving and one for her return. The further passes on either side see the
    // same person as before and add none.
    EXPECT_EQ(world_.clears, clears + 2);
    EXPECT_EQ(world_.offered.size(), 1u);
    // A new call of hers is offered.
    world_.users = {{kZoom, 4}};
    passes(2);
    EXPECT_EQ(world_.offered.size(), 2u);
}

TEST_F(CallOfferWatch, BusyMarksTheCallAndAChangeOfPersonStartsOver) {
    passes(1);
    EXPECT_EQ(world_.clears, 1) << "the first person seen is a change";
    world_.users = {{kZoom, 1}};
    world_.busy = true;
    // The call is first seen while velto is busy, and that marks it for good: three more passes
    // after the busy time still bring no offer.
    passes(3);
    world_.busy = false;
    passes(3);
    EXPECT_TRUE(world_.offered.empty());

    world_.person = "bob";
    world_.users = {{kZoom, 2}};
    // Use 2 is new to the tracker, but it is there at Bob's first pass, so it is taken as begun
    // before him.
    passes(3);
    EXPECT_EQ(world_.clears, 2);
    EXPECT_TRUE(world_.offered.empty()) << "already on the microphone when Bob came";
}

// An application with the shared state, Ann signed in, and recording subsystems.
class CallOfferNotice : public ::testing::Test {
protected:
    // The earlier subsystems and hooks are saved before they are replaced, since the destructor
    // needs them. The slot is emptied last, so a test starts with no offer to accept.
    CallOfferNotice() {
        state_ = app::state::make_app_state(core::service::Environment::Prod, dir_.path());
        app_.state().manage(state_);
        sign_in("ann");
        saved_ = app::state::subsystems();
        auto n = saved_;
        n.tray = std::make_shared<Tray>(*this);
        n.meetings = std::make_shared<Meetings>(*this);
        app::state::set_subsystems(n);
        saved_hooks_ = offer_hooks();
        set_offer_hooks({[this](platform::App&) { ++starts_; }});
        shown_offer().with([](auto& slot) { slot.reset(); });
    }
    // The installed tray, meetings and start hook all refer to this fixture, so they must be gone
    // from the shared state before its members are destroyed.
    ~CallOfferNotice() override {
        app::state::set_subsystems(saved_);
        set_offer_hooks(saved_hooks_);
        shown_offer().with([](auto& slot) { slot.reset(); });
    }
    // Ends the current session first, so the same call also serves to switch from one person to
    // another. It is a separate void method because ASSERT_EQ returns from the function it is in
    // and cannot be used in a constructor.
    void sign_in(const std::string& id) {
        (void)state_->session->end_locally();
        ASSERT_EQ(state_->session->keep_session({"token-" + id, {id, std::nullopt, std::nullopt}},
                                                app::session::CheckGeneration::No, 0, std::nullopt),
                  app::session::KeepOutcome::Kept);
    }
    void set(bool notifications_on) {
        std::lock_guard lk(state_->settings->lock);
        state_->settings->record.notificationsOn = notifications_on;
    }
    // The link the newest toast opens.
    static std::string last_link() {
        // Gives the text inside launch="..." or an empty string when there is no toast or no such
        // attribute. The match points into the local list, so str() copies the text out before
        // that list goes.
        const auto shown = platform::shown_toasts();
        if (shown.empty()) return "";
        std::smatch m;
        static const std::regex link("launch=\"([^\"]*)\"");
        return std::regex_search(shown.back().xml, m, link) ? m[1].str() : "";
    }
    // Passes the link the way a program start does, with the program name as the first argument.
    void click(const std::string& link) { open_offer_link(app_, {"velto.exe", link}); }

    struct Tray final : app::state::Tray {
        explicit Tray(CallOfferNotice& t) : t_(t) {}
        void open_app_window(platform::App&) override { ++t_.windows_; }
        void on_menu_event(platform::App&, const std::string&) override {}
        CallOfferNotice& t_;
    };
    struct Meetings final : app::state::Meetings {
        explicit Meetings(CallOfferNotice& t) : t_(t) {}
        std::optional<std::string> running_id(platform::App&) override { return t_.running_; }
        app::state::OwnerRelation owner_relation(platform::App&) override { return {}; }
        void save_running(platform::App&) override {}
        void save_running_blocking(platform::App&, app::state::ReportLost) override {}
        void still_recording_clicked(platform::App&, const std::vector<std::string>&) override {}
        CallOfferNotice& t_;
    };

    // Declared first and so destroyed last: the state made on this path is let go before the
    // directory is.
    TempDir dir_;
    FakeApp app_;
    std::shared_ptr<app::state::AppState> state_;
    app::state::Subsystems saved_;
    OfferHooks saved_hooks_;
    int starts_ = 0;
    int windows_ = 0;
    std::optional<std::string> running_;
};

TEST_F(CallOfferNotice, TheOfferGoesToThePersonsGroupWithAOneTimeLink) {
    // Tests compare with a count taken at the start, so toasts left by earlier ones do no harm.
    const auto before = platform::shown_toasts().size();
    ASSERT_TRUE(offer_for_app(app_, "Zoom"));
    const auto shown = platform::shown_toasts();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().group, platform::group_for("ann"));
    EXPECT_EQ(shown.back().identity, "com.velto.windows");
    EXPECT_NE(shown.back().xml.find("Zoom is using the microphone. Take notes with velto?"), std::string::npos);
    EXPECT_NE(shown.back().xml.find("Start recording"), std::string::npos);
    const auto link = last_link();
    EXPECT_TRUE(std::regex_match(link, std::regex("com\\.velto\\.dictation://offer-meeting/[0-9a-f]{32}"))) << link;
    const auto offer = shown_offer().copy();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->person_id, "ann");
    EXPECT_EQ(link.substr(36), offer->token);

    // The calendar's offer uses the same notice with its own texts.
    ASSERT_TRUE(offer_for_calendar(app_, "Standup", "Starts in 2 minutes"));
    EXPECT_NE(platform::shown_toasts().back().xml.find("Starts in 2 minutes"), std::string::npos);
    EXPECT_NE(shown_offer().copy()->token, offer->token) << "a newer offer replaces the older one";
}

TEST_F(CallOfferNotice, NotShownRemembersNothing) {
    LogCapture log;
    FixedRandom broken;
    broken.fail = true;
    const auto before = platform::shown_toasts().size();
    // Without random bytes there can be no token, so the offer fails before any toast is made.
    EXPECT_FALSE(show_offer(app_, "velto", "b", "Start", broken));
    EXPECT_TRUE(log.contains("call offer not shown: no secure random source"));
    set(false);
    EXPECT_FALSE(offer_for_app(app_, "Zoom"));
    EXPECT_TRUE(log.contains("call offer not shown: notifications are off on this PC"));
    set(true);
    (void)state_->session->end_locally();
    // Notifications are on again here, so the missing session is the one reason left for the
    // refusal.
    EXPECT_FALSE(offer_for_app(app_, "Zoom"));
    EXPECT_EQ(platform::shown_toasts().size(), before);
    EXPECT_FALSE(shown_offer().copy().has_value());
}

// Windows refusing the notice (notifications blocked, or no toast platform as under wine): the
// offer shows in the notification area's balloon, and no link is remembered to accept.
TEST_F(CallOfferNotice, ARefusedNoticeGoesToTheBalloonWithoutALink) {
    platform::detail::refuse_toasts("notifications are switched off for velto in Windows' settings");
    // The refusal is process-wide. Lifting it in a destructor also covers the early return of a
    // failed ASSERT below, which would otherwise leave later tests without toasts.
    struct Allow {
        ~Allow() { platform::detail::refuse_toasts(std::nullopt); }
    } allow;
    LogCapture log;
    const auto before = platform::shown_toasts().size();
    // True although no toast appeared: the balloon has shown the offer to the person.
    EXPECT_TRUE(offer_for_app(app_, "Zoom"));
    EXPECT_TRUE(log.contains("call offer not shown: notifications are switched off for velto in Windows' settings"));
    ASSERT_FALSE(app_.notification_bodies.empty());
    EXPECT_EQ(app_.notifications.back(), "velto");
    EXPECT_EQ(app_.notification_bodies.back(), "Zoom is using the microphone. Take notes with velto?");
    EXPECT_EQ(platform::shown_toasts().size(), before);
    EXPECT_FALSE(shown_offer().copy().has_value());
}

TEST_F(CallOfferNotice, OnlyTheNewestLinkStartsAMeetingOnceForTheSamePerson) {
    LogCapture log;
    ASSERT_TRUE(offer_for_app(app_, "Zoom"));
    const auto first = last_link();
    ASSERT_TRUE(offer_for_app(app_, "Zoom"));
    const auto second = last_link();
    // The outdated link opens the window but must leave the newer offer alone, since that one is
    // accepted just below.
    click(first);
    EXPECT_EQ(starts_, 0) << "a newer offer replaced it";
    EXPECT_EQ(windows_, 1);
    EXPECT_TRUE(log.contains("call offer link that is not this offer's: opening velto"));

    // An upper-case copy is the same link; once.
    std::string upper = second;
    // The whole link is changed, scheme included, so case must not matter in any part of it. The
    // cast is needed because toupper is undefined for negative char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    click(upper);
    EXPECT_EQ(starts_, 1);
    // The accepted offer was used up by the first click, so the same link now only opens the
    // window.
    click(second);
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(windows_, 2);

    // Another person signed in, the bare prefix, a link too old: velto only opens.
    ASSERT_TRUE(offer_for_app(app_, "Zoom"));
    const auto annes = last_link();
    sign_in("bob");
    // A refused click does not use the offer up. Bob's click, the bare prefix and the late click
    // each open the window, taking the count from 2 to 5, and Ann's link still works at the end.
    click(annes);
    click("com.velto.dictation://offer-meeting/");
    sign_in("ann");
    // Four hours are 14,400 seconds, so this makes the offer one second too old. Adding two
    // seconds back below leaves it about 14,399 seconds old, just inside the limit.
    shown_offer().with([](auto& slot) { slot->shown_at -= 14'401s; });
    click(annes);
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(windows_, 5);
    shown_offer().with([](auto& slot) { slot->shown_at += 2s; });
    click(annes);
    EXPECT_EQ(starts_, 2) << "within four hours";

    // A meeting already records: accepted, nothing started.
    ASSERT_TRUE(offer_for_app(app_, "Zoom"));
    running_ = "m1";
    click(last_link());
    EXPECT_EQ(starts_, 2);
    // The running meeting means neither a start nor a window, but the offer is still taken out of
    // the slot and cannot be accepted later.
    EXPECT_EQ(windows_, 5);
    EXPECT_FALSE(shown_offer().copy().has_value());
}

TEST_F(CallOfferNotice, ALinkBeforeTheSharedStateOnlyOpensVelto) {
    LogCapture log;
    FakeApp bare;
    // This app has no managed state, yet the window is counted, because the tray comes from the
    // shared subsystems and not from the app. The link is the sole argument here, so it is found
    // without a program name before it.
    open_offer_link(bare, {"com.velto.dictation://offer-meeting/00"});
    EXPECT_EQ(windows_, 1);
    EXPECT_TRUE(log.contains("call offer link while velto is still starting: opening velto"));
    // The links reach this module through the subsystems once it runs.
    EXPECT_EQ(offers_subsystem()->parse_offer_link("com.velto.dictation://offer-meeting/Ab"), "Ab");
}

}  // namespace
}  // namespace velto::test::call_offer_app_test
