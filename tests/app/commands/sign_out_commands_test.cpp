// The sign-out question and the two sign-out commands, with the sign-out itself replaced by a
// recorder (the procedure has its own tests) and a fake outside world.
#include "app/commands/sign_out_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_sides.h"
#include "app/offline/offline.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "platform/toast.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::commands::sign_out_commands_test {
namespace {

using namespace std::chrono_literals;
// The same id signs in, owns the history, names the folder of held takes and tags the notice, so
// what a test stores is counted for the person who is signed in.
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Returns the figures a test sets, whoever is asked about, and counts the calls instead of
// uploading or closing a window.
struct FakeOutside final : CommandSides {
    MeetingFigures figures;
    std::atomic<int> uploads{0};
    int closed = 0;
    MeetingFigures meeting_figures(state::AppState&, const std::optional<std::string>&) override { return figures; }
    void upload_pending(platform::App&, AskedByPerson) override { ++uploads; }
    void close_web_window_for_sign_in(platform::App&) override { ++closed; }
};

// The commands run against a real session and history, while the sign-out step is swapped for a
// counter and time comes from a clock moved by hand.
class SignOutCommands : public ::testing::Test {
protected:
    SignOutCommands() {
        // Flags are reset here and again in the destructor, so a test starts clean whatever ran
        // before it.
        reset_flags();
        state->session = std::make_shared<session::Session>(session::Session::Config{
            .client = core::auth::AuthClient::make("http://127.0.0.1:9"),
            .clock = &clock,
            .hand_back = [this](std::string token) { handed_back.push_back(std::move(token)); }});
        // The sides are set for the whole program, so the destructor has to take the fake out
        // again before the next fixture is built.
        set_command_sides(fake);
        // Besides counting, this ends the session, so a later call in the same test finds nobody
        // signed in, as after a real sign-out.
        ctx.sign_out = [this] {
            ++sign_outs;
            state->session->end_locally();
        };
    }
    ~SignOutCommands() override {
        set_command_sides(nullptr);
        reset_flags();
    }
    // The flags are the program's own: no test leaves a question behind for the next.
    static void reset_flags() {
        auto& f = signin::sign_out_ask_flags();
        f.running = false;
        f.question_waiting = false;
        f.web_mark = 0;
    }
    // Keeps a session directly, with no hold before it and no moment given; the late-cancel tests
    // pass a moment because they depend on how long ago the session was kept.
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"tok", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    // Adds dictations at these times to the person's history.
    void history(std::vector<std::uint64_t> times) {
        state->history->with([&](core::history::History& h) {
            // Loaded only while the history has no owner, so a second call in one test adds to the
            // same entries instead of starting over.
            if (!h.owner())
                h = core::history::History::load(dir / "dictations", std::string(kAnn), core::history::kHistoryLimit,
                                                 sealer);
            for (auto t : times) ASSERT_TRUE(h.add({t, "text", 100, {}, {}}));
        });
    }
    Json call(SignOutRequest r) { return sign_out(app, ctx, r); }

    // The order of these members matters: the sealer and the state use the folder, the session in
    // the state holds a pointer to the clock, and ctx is built from the app, the state and ui.
    test::TempDir dir{"velto-sign-out"};
    test::TestSealer sealer{dir / "keys" / "sealer.key"};
    core::base::ManualClock clock;
    test::FakeApp app;
    std::shared_ptr<FakeOutside> fake = std::make_shared<FakeOutside>();
    std::shared_ptr<state::AppState> state = state::make_app_state(core::service::Environment::Prod, dir.path());
    std::vector<std::string> handed_back;
    signin::SignInUi ui;
    // Starts as the context the program itself would use; the constructor body then replaces only
    // its sign_out.
    signin::SignOutAskContext ctx = [this] { return sign_out_context(app, *state, ui); }();
    int sign_outs = 0;
    velto::test::LogCapture log;
};

TEST_F(SignOutCommands, NothingAtStakeSignsOutAtOnce) {
    sign_in();
    const Json answer = call({});
    // The whole text is compared, so a renamed, moved or added field fails here. Person and
    // account are null because no question is put.
    EXPECT_EQ(
        answer.dump(),
        R"({"ask":false,"history":false,"historyItems":0,"historyNewestMs":null,"totalsDictations":0,)"
        R"("failedTakeMs":0,"failedTakes":0,"totals":false,"failedTake":false,"waiting":0,"person":null,"refused":false,)"
        R"("busy":false,"webSignedOut":false,"account":null})");
    EXPECT_EQ(sign_outs, 1);
    EXPECT_TRUE(state->session->sign_out_question_open) << "stays set until the next sign-in";
}

TEST_F(SignOutCommands, AQuestionFromTheWebWindowIsAskedEvenWithNothingAtStake) {
    sign_in();
    // Leaves a question waiting as the web window would. That alone makes the next run ask, though
    // every count is zero.
    signin::raise_sign_out_question(signin::WebMark::NamedNoOne);
    const Json q = call({.question = true});
    EXPECT_EQ(q["ask"], true);
    EXPECT_EQ(q["webSignedOut"], true);
    EXPECT_EQ(q["person"], kAnn);
    EXPECT_EQ(q["account"], "ann@velto.test");
    EXPECT_EQ(q["historyItems"], 0);
    EXPECT_EQ(sign_outs, 0);
    // Asking does not set this flag; in the test above it is set once the sign-out has gone
    // through.
    EXPECT_FALSE(state->session->sign_out_question_open);
    EXPECT_FALSE(signin::take_sign_out_question()) << "the run took the waiting question";
    // The person says no: the web window closes and nothing else happens.
    EXPECT_EQ(call({.cancel = true, .question = true})["ask"], false);
    EXPECT_EQ(fake->closed, 1);
    // Without the question mark in the request, a cancel has no web window to close, so the count
    // stays at one.
    EXPECT_EQ(call({.cancel = true})["busy"], false);
    EXPECT_EQ(fake->closed, 1) << "no origin left: no window closed";
    EXPECT_EQ(sign_outs, 0);
}

// A yes carries back the figures the person was shown. The command compares them with what is
// there now and asks again if something has been added.
TEST_F(SignOutCommands, AYesSignsOutOnlyWhileItCoversWhatIsAtStake) {
    sign_in();
    history({10, 30});
    const Json q = call({});
    ASSERT_EQ(q["ask"], true);
    EXPECT_EQ(q["historyItems"], 2);
    EXPECT_EQ(q["historyNewestMs"], 30);
    // The answer to the question doubles as the form of the yes: read_confirm picks the fields it
    // knows out of it.
    auto yes = read_confirm(q);
    ASSERT_TRUE(yes) << yes.error();

    history({40});  // a dictation finished before the yes came back
    // The yes covers two items up to time 30, but there are now three and the newest is at 40, so
    // it no longer covers them and nothing is signed out.
    const Json again = call({.confirm = *yes});
    EXPECT_EQ(again["ask"], true);
    EXPECT_EQ(again["historyItems"], 3);
    EXPECT_EQ(sign_outs, 0);

    // The second yes was made from the newer figures, three items, so it covers everything and
    // goes through.
    EXPECT_EQ(call({.confirm = *read_confirm(again)})["ask"], false);
    EXPECT_EQ(sign_outs, 1);
    // A yes naming someone while nobody is signed in any more is refused.
    EXPECT_EQ(call({.confirm = *read_confirm(again)})["refused"], true);
    // The recorder ended the session, so the person named in the repeated yes no longer matches
    // anyone.
    EXPECT_TRUE(log.contains("sign-out: the yes was for someone else; nothing done"));
}

// The failed takes on this PC are counted, so the question names one or several, and their lengths
// add up; a name no take of velto's carries, with the largest length there is, counts for nothing.
TEST_F(SignOutCommands, TheQuestionCountsTheFailedTakesAndAddsUpTheirLengths) {
    sign_in();
    const auto held = core::dictation_held::held_folder(dir.path());
    // Both takes carry the same time and differ in length, yet they count as two: 4,000 + 65,000 =
    // 69,000 ms.
    for (const std::uint64_t length : {4'000u, 65'000u})
        ASSERT_TRUE(core::dictation_held::write_failed_take(held, kAnn, std::vector<float>(16, 0.1f), std::nullopt,
                                                            1'767'225'600'000, length, sealer));
    // 18446744073709551615 is the largest 64-bit value. Were it added to 69,000, the sum would
    // wrap round to 68,999, and the number of takes would be three.
    test::write_text(core::dictation_held::person_folder(held, kAnn) / "9-18446744073709551615.velto-retry", "x");
    const Json q = call({});
    ASSERT_EQ(q["ask"], true) << q.dump();
    EXPECT_EQ(q["failedTake"], true);
    EXPECT_EQ(q["failedTakes"], 2);
    EXPECT_EQ(q["failedTakeMs"], 69'000);
    EXPECT_EQ(sign_outs, 0);
}

TEST_F(SignOutCommands, OneRunAtATimeAndWaitingUploadsGoFirstWhenOnline) {
    sign_in();
    // Set by hand to look like a run in progress; the call must answer busy without touching it.
    signin::sign_out_ask_flags().running = true;
    EXPECT_EQ(call({})["busy"], true);
    EXPECT_TRUE(log.contains("sign-out: one runs already"));
    // Cleared by hand too, since no run owns it here and the next call would be answered busy as
    // well.
    signin::sign_out_ask_flags().running = false;

    // Three pending, one set aside and one held dictation make the five in the answer.
    fake->figures.pending = 3;
    fake->figures.set_aside = 1;
    // A dictation held until processing is agreed to counts too.
    test::write_text(
        core::dictation_held::person_folder(core::dictation_held::held_folder(dir.path()), kAnn) / "1-900.velto-audio",
        "sealed");
    const Json q = call({});
    EXPECT_EQ(q["waiting"], 5);
    EXPECT_EQ(q["ask"], true);
    EXPECT_EQ(fake->uploads, 1);
    // The log says four, not five: the held dictation counts as waiting for the question but is
    // not among those sent up first.
    EXPECT_TRUE(log.contains("sign-out: 4 waiting to go up first"));

    // Offline: no upload first, still counted.
    offline::record().mark_unreachable(kAnn, "timed out");
    EXPECT_EQ(call({})["waiting"], 5);
    EXPECT_EQ(fake->uploads, 1);
    // The offline record belongs to the program, not to the fixture, so it is put back before the
    // next test.
    offline::record().with([](offline::OfflineState& s) { offline::reset(s); });
}

TEST_F(SignOutCommands, TheYesIsReadAsAnObjectOrAnArrayOfEight) {
    // An unknown key is ignored and a missing one keeps its default, so this yes names a person
    // and covers nothing.
    auto only_person = read_confirm(Json{{"person", kAnn}, {"other", 1}});
    ASSERT_TRUE(only_person);
    EXPECT_EQ(only_person->person, kAnn);
    EXPECT_EQ(only_person->historyItems, 0u);
    // In array form the place decides the meaning: the fifth value, 30, is read as historyNewestMs
    // and the last one as the person. All eight must be present.
    auto array = read_confirm(Json::array({true, false, false, 2, 30, 0, 0, kAnn}));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->historyNewestMs, 30u);
    EXPECT_EQ(read_confirm(Json::array({true, false, false, 2, 30, 0, 0})).error(),
              "invalid length 7, expected struct Confirm with 8 elements");
    // Counts must be whole and not negative, and flags must be real booleans; a wrong type fails
    // the whole reading instead of falling back to a default.
    EXPECT_FALSE(read_confirm(Json{{"historyItems", -1}}));
    EXPECT_FALSE(read_confirm(Json{{"historyItems", 1.5}}));
    EXPECT_FALSE(read_confirm(Json{{"history", "yes"}}));
    EXPECT_FALSE(read_confirm(Json("x")));

    // With nothing at stake, a yes naming the person signs out.
    sign_in();
    // A yes with zero for every figure is enough here because there is nothing for it to leave
    // uncovered.
    EXPECT_EQ(call({.confirm = *only_person})["ask"], false);
    EXPECT_EQ(sign_outs, 1);
}

TEST_F(SignOutCommands, CancelLetsAHeldSignInGoOrSignsOutJustAfterItWasKept) {
    // The session-changed event needs a window to go to; the emitted list below shows it arriving
    // at "home".
    app.create_window({"home", "velto://localhost/", "velto", true});
    // Held: the cancel with the shown generation lets it go.
    const session::Moment now{clock.system_now(), clock.steady_now()};
    ASSERT_FALSE(state->session->hold_sign_in("held-token", now, session::CheckGeneration::No, 0));
    EXPECT_TRUE(cancel_held_sign_in(app, ctx, 0, clock).is_null());
    // Letting a held sign-in go returns its token through hand_back and runs no sign-out, which is
    // why the answer is null.
    EXPECT_EQ(handed_back, std::vector<std::string>{"held-token"});
    EXPECT_EQ(app.emitted, std::vector<std::string>{"home:session-changed"});

    // Kept 10 s ago from a hold: the cancel runs the sign-out flow.
    const auto gen = state->session->hold_generation();
    ASSERT_FALSE(state->session->hold_sign_in("t2", {clock.system_now(), clock.steady_now()},
                                              session::CheckGeneration::Yes, gen));
    ASSERT_EQ(state->session->keep_session({"t2", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::Yes, gen,
                                           session::Moment{clock.system_now(), clock.steady_now()}),
              session::KeepOutcome::Kept);
    // Moves the manual clock without waiting, so the cancel comes after the sign-in was kept but
    // still soon enough to act on it.
    clock.advance(10s);
    // Gives the sign-out flow something at stake, so the cancel comes back with a question instead
    // of signing out at once.
    history({5});
    const Json asked = cancel_held_sign_in(app, ctx, gen, clock);
    EXPECT_EQ(asked["ask"], true) << "history on this PC: the question";
    EXPECT_EQ(sign_outs, 0);

    // A shown generation that is not the finished one: nothing but the event.
    EXPECT_TRUE(cancel_held_sign_in(app, ctx, gen + 5, clock).is_null());
    // With another generation the cancel must not touch the session, even though one was kept
    // moments ago.
    EXPECT_TRUE(state->session->is_signed_in());
}

TEST_F(SignOutCommands, ALateCancelWaitsForABusySignOutAndStopsWhenThePersonIsGone) {
    const auto gen = state->session->hold_generation();
    ASSERT_FALSE(state->session->hold_sign_in("t", {clock.system_now(), clock.steady_now()},
                                              session::CheckGeneration::Yes, gen));
    ASSERT_EQ(state->session->keep_session({"t", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::Yes, gen,
                                           session::Moment{clock.system_now(), clock.steady_now()}),
              session::KeepOutcome::Kept);
    // Because the flag stays set, each try of the cancel finds the sign-out busy, and it gives up
    // with null once its tries are used up.
    signin::sign_out_ask_flags().running = true;  // another sign-out runs the whole time
    EXPECT_TRUE(cancel_held_sign_in(app, ctx, gen, clock).is_null());
    // The manual clock records the sleeps instead of waiting, so the number of tries can be
    // checked without the test taking that long.
    EXPECT_EQ(clock.sleeps().size(), static_cast<std::size_t>(kLateCancelTries));
    EXPECT_TRUE(log.contains("found another sign-out busy the whole wait"));
    signin::sign_out_ask_flags().running = false;
}

TEST_F(SignOutCommands, TheStillSignedInNoticeNamesTheAccount) {
    std::vector<std::string> shown;
    // Stands for the toast call: it keeps tag and body as one line, and returning an empty
    // expected means the notice was shown.
    auto show = [&](std::string tag, std::string body) -> std::expected<void, std::string> {
        shown.push_back(tag + ": " + body);
        return {};
    };
    const std::string text = "You're still signed in on this PC as {account}. Open velto to sign out here too.";
    sign_in();
    signin::show_still_signed_in(*state, text, show);
    EXPECT_TRUE(shown.empty()) << "no question from the web window";
    signin::raise_sign_out_question(signin::WebMark::NamedThisPerson);
    // Showing the notice does not use up the waiting question, so the calls further down still
    // find it without raising it again.
    signin::show_still_signed_in(*state, text, show);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string(kAnn) +
                            ": You're still signed in on this PC as ann@velto.test. Open velto to sign out here too.");
    // A notice that cannot be shown is logged with its reason and goes no further; the caller gets
    // no error.
    signin::show_still_signed_in(*state, text, [](std::string, std::string) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no toasts"));
    });
    EXPECT_TRUE(log.contains("still-signed-in notice not shown: no toasts"));
    // The running program's notice is a plain one in her group, which her sign-out removes.
    const auto before = platform::shown_toasts().size();
    still_signed_in_notice(app, *state);
    // This notice goes out through the toast list with its group, not through the app's own
    // notifications.
    EXPECT_TRUE(app.notifications.empty());
    const auto toasts = platform::shown_toasts();
    ASSERT_EQ(toasts.size(), before + 1);
    EXPECT_EQ(toasts.back().group, platform::group_for(kAnn));
    EXPECT_EQ(toasts.back().group_required, platform::GroupRequired::Yes);
    EXPECT_EQ(toasts.back().xml,
              platform::plain_toast_xml(
                  "velto", "You're still signed in on this PC as ann@velto.test. Open velto to sign out here too."));
}

}  // namespace
}  // namespace velto::app::commands::sign_out_commands_test
