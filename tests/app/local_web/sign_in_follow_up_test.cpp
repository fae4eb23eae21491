/*
 * Tests what follows when the sign-in page appears: the sign-out question, a check of the session,
 * the home or the way back to the start page. Sides plays the app and writes its steps into `did`,
 * so a test compares their whole order. The sign-out marker and the sign-in page time live outside
 * Sides and carry state from one call to the next, which is why SetUp sets both to zero.
 */
#include "app/local_web/sign_in_follow_up.h"

#include <gtest/gtest.h>

#include "core/base/runtime.h"

#include <string>
#include <vector>

namespace velto::test::sign_in_follow_up_test {
namespace {

using namespace std::chrono_literals;
using app::local_web::SessionCheck;

// The follow-up's world on the test clock: what it did, in order.
class Sides final : public app::local_web::FollowUpSides {
public:
    // Read from the same clock the tests advance, so the age of a marker is exactly what a test
    // has let pass.
    std::uint64_t now_ms() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now().time_since_epoch()).count());
    }
    core::base::Clock& clock() override { return clock_; }
    SessionCheck check_session() override {
        did.push_back("check");
        return check;
    }
    // Set apart from `check`, so a test can pair an unknown answer with a session that is or is
    // not in place.
    bool session_in_place() override { return in_place; }
    void settle_no_session() override { did.push_back("settle"); }
    void show_home() override { did.push_back("home"); }
    void ask_sign_out_question() override { did.push_back("question"); }
    void back_to_start_page() override { did.push_back("start page"); }

    core::base::ManualClock clock_;
    SessionCheck check = SessionCheck::Valid;
    bool in_place = true;
    std::vector<std::string> did;
};

class SignInFollowUp : public ::testing::Test {
protected:
    void SetUp() override {
        app::local_web::sign_out_marker_ms() = 0;
        app::local_web::sign_in_page_at_ms() = 0;
        // Zero stands for no marker and no earlier page. Starting 100 s on puts the clock well
        // past the 30 s and 10 s spans these tests use.
        sides.clock_.advance(100'000ms);
    }
    Sides sides;
};

using Did = std::vector<std::string>;

TEST_F(SignInFollowUp, APageSignOutMomentsBeforeAsksTheQuestionOnce) {
    app::local_web::note_page_sign_out(sides.now_ms());
    // A marker 2 s old still counts, so the question is asked and the session is not checked at
    // all.
    sides.clock_.advance(2'000ms);
    app::local_web::after_sign_in_page(sides, false);
    EXPECT_EQ(sides.did, (Did{"question"}));
    EXPECT_EQ(app::local_web::sign_out_marker_ms().load(), 0u);
    // Each follow-up begins with this short sleep; it goes through the manual clock and costs no
    // real time.
    EXPECT_EQ(sides.clock_.sleeps(), (std::vector<std::chrono::milliseconds>{300ms}));

    // The marker was consumed: the next sign-in page checks the session instead.
    sides.did.clear();
    app::local_web::after_sign_in_page(sides, false);
    EXPECT_EQ(sides.did, (Did{"check", "start page"}));
}

TEST_F(SignInFollowUp, AReasonOrAnOldMarkerChecksTheSessionAndDropsTheMarker) {
    app::local_web::note_page_sign_out(sides.now_ms());
    // The marker is brand new here, but a given reason outranks it: the session is checked, and
    // the marker is still used up.
    app::local_web::after_sign_in_page(sides, true);
    EXPECT_EQ(sides.did, (Did{"check", "start page"}));
    EXPECT_EQ(app::local_web::sign_out_marker_ms().load(), 0u);

    sides.did.clear();
    // Forgets the visit above, so this half starts as if no sign-in page had been shown.
    app::local_web::sign_in_page_at_ms() = 0;
    app::local_web::note_page_sign_out(sides.now_ms());
    // Past 30 s the marker is too old to ask the question, yet it is cleared all the same.
    sides.clock_.advance(30'001ms);
    app::local_web::after_sign_in_page(sides, false);
    EXPECT_EQ(sides.did, (Did{"check", "start page"}));
    EXPECT_EQ(app::local_web::sign_out_marker_ms().load(), 0u);
}

TEST_F(SignInFollowUp, AnEndedOrMissingSessionShowsTheHome) {
    sides.check = SessionCheck::Ended;
    sides.in_place = false;
    app::local_web::after_sign_in_page(sides, false);
    EXPECT_EQ(sides.did, (Did{"check", "home"}));

    // No session and no answer from the service: the per-person parts follow first.
    sides.did.clear();
    // in_place is still false from above. With Ended the home came at once; with Unknown "settle"
    // has to come before it.
    sides.check = SessionCheck::Unknown;
    app::local_web::after_sign_in_page(sides, true);
    EXPECT_EQ(sides.did, (Did{"check", "settle", "home"}));
    // Showing the home leaves no page time behind, so a later sign-in page is not taken for the
    // second of a pair.
    EXPECT_EQ(app::local_web::sign_in_page_at_ms().load(), 0u);
}

TEST_F(SignInFollowUp, TwoSignInPagesWithin10SecondsWaitBeforeTheSecondGoesBack) {
    sides.check = SessionCheck::Unknown;
    app::local_web::after_sign_in_page(sides, false);
    EXPECT_EQ(sides.did, (Did{"check", "start page"}));
    sides.clock_.advance(4'000ms);
    app::local_web::after_sign_in_page(sides, false);
    // The second page comes 4 s after the first, so its 300 ms sleep is followed by the 10 s wait.
    EXPECT_EQ(sides.clock_.sleeps(), (std::vector<std::chrono::milliseconds>{300ms, 300ms, 10'000ms}));
    // Eleven seconds later nobody waits.
    sides.clock_.advance(11'000ms);
    app::local_web::after_sign_in_page(sides, false);
    // The third call adds just its short sleep, 3 + 1 = 4; another long wait would make it 5.
    EXPECT_EQ(sides.clock_.sleeps().size(), 4u);
}

TEST_F(SignInFollowUp, TheReCheckShowsTheHomeOnlyWhenTheSessionEnded) {
    const std::pair<SessionCheck, Did> cases[] = {
        {SessionCheck::Ended, {"check", "home"}},
        {SessionCheck::Valid, {"check"}},
        {SessionCheck::Unknown, {"check"}},
    };
    for (const auto& [check, did] : cases) {
        Sides s;
        // in_place keeps its default of true, so the home in the first case follows from the
        // answer Ended alone.
        s.check = check;
        app::local_web::check_session_task(s);
        EXPECT_EQ(s.did, did);
    }
}

TEST_F(SignInFollowUp, AMarkerAtTheFirstMillisecondIsStillAMarker) {
    // Zero means "no marker", so a sign-out at time 0 is stored as 1 to stay visible.
    app::local_web::note_page_sign_out(0);
    EXPECT_EQ(app::local_web::sign_out_marker_ms().load(), 1u);
}

}  // namespace
}  // namespace velto::test::sign_in_follow_up_test
