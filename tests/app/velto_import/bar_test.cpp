// The recording bar's state on a test clock: the take-name rule, the clock's arithmetic and view,
// the latest take name's 10 s window, bar ids and the refresh generation, the recorder stopping or
// resuming by itself, and the take groups kept in take-groups.json (a damaged file set aside).
#include "app/velto_import/bar.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/velto_import/files.h"
#include "core/velto_import/records.h"
#include "tests/app/velto_import/bar_rig.h"

namespace velto::test::velto_bar_test {
namespace {

using namespace std::chrono_literals;
using namespace velto::app::velto_import;
namespace vi = velto::core::velto_import;

// Fills in the hooks the base rig leaves unset and points them at this fixture's fields. They
// capture `this`, so the base destructor's reset matters: no hook may outlive the fixture.
struct BarRig : bar_rig::BarTest {
    // Read at each call of the hook, so a test can sign the person out halfway by clearing it.
    std::optional<std::string> user = "user-ann";
    std::vector<std::uint64_t> ticks_started;
    std::uint8_t colour = 1;

    BarRig() : BarTest("velto-bar") {
        auto h = hooks();
        // The task is dropped, not run: only the generation current at its start is noted. No
        // refresh runs by itself, and a test calls tick_bar when it wants a pass.
        h.spawn = [this](std::function<void()>) { ticks_started.push_back(tick_generation()); };
        h.signed_in_user = [this](platform::App&) { return user; };
        h.colour = [this] { return colour; };
        set_bar_hooks(h);
    }

    // The user id is fixed here and does not follow `user`.
    std::filesystem::path groups_file() const {
        return vi::import_folder(dir.path(), "user-ann") / vi::kTakeGroupsFile;
    }
    std::vector<vi::TakeGroup> groups() const {
        // A read that fails counts as no groups, so the size assertions fail before anything
        // indexes the list.
        auto read = vi::read_take_groups(core::store::real_file_ops(), groups_file());
        return read ? *read : std::vector<vi::TakeGroup>{};
    }
};

TEST(TakeClock, KeepsOnlyNamesOfTheRule) {
    // 64 characters is the longest name kept: one more and the whole name is refused, not
    // shortened.
    const std::string longest(64, 'a');
    struct Case {
        std::string name;
        // White space is trimmed at the ends only. An inner space, an ampersand or a letter
        // outside ASCII refuses the whole name; nothing is cut out to rescue it.
        std::optional<std::string> kept;
    } cases[] = {{longest, longest},          {longest + "a", std::nullopt}, {"", std::nullopt},
                 {"  ", std::nullopt},        {"A 1.dat", std::nullopt},     {"A&1.dat", std::nullopt},
                 {" A001.dat\t", "A001.dat"}, {"Ä001.dat", std::nullopt},    {"~!", "~!"}};
    for (const auto& c : cases) EXPECT_EQ(kept_take_name(c.name), c.kept) << c.name;
    // The clock applies the same rule and then drops repeats: the second name trims to the first,
    // the last is refused for its space, and two remain in order of arrival.
    TakeClock clock;
    clock.add_take_name("A001.dat");
    clock.add_take_name(" A001.dat ");
    clock.add_take_name("A002.dat");
    clock.add_take_name("bad name");
    EXPECT_EQ(clock.names, (std::vector<std::string>{"A001.dat", "A002.dat"}));
}

TEST(TakeClock, TheViewRoundsDownTheSumAndShowsThePhase) {
    const BarInstant t0{std::chrono::hours(5)};
    TakeClock c;
    c.recorded = 1600ms;
    c.running_since = t0;
    // The parts are added before rounding: 1600 + 500 = 2100 ms gives 2 s, where rounding each
    // part first would give 1 s. Below, 400 + 500 = 900 ms still gives 0 s.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(c.total(t0 + 500ms)), 2s);
    c.recorded = 400ms;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(c.total(t0 + 500ms)), 0s);
    // A moment before the start counts as nothing.
    EXPECT_EQ(c.total(t0 - 1s), 400ms);
    // Stopping folds the running second into the sum, 400 + 1000 = 1400 ms, and clears the start
    // so that the same span is not counted twice.
    c.stop_counting(t0 + 1s);
    EXPECT_EQ(c.recorded, 1400ms);
    EXPECT_FALSE(c.running_since);

    // stop by phase, resume only from Resuming.
    c.phase = TakePhase::Pausing;
    EXPECT_TRUE(std::holds_alternative<TakeClock::Busy>(c.stop(t0)));
    c.phase = TakePhase::Paused;
    c.names = {"A001.dat"};
    // A paused take has nothing left to stop on the clock: stop hands back the names and leaves
    // the phase alone.
    EXPECT_EQ(std::get<std::vector<std::string>>(c.stop(t0)), c.names);
    EXPECT_EQ(c.phase, TakePhase::Paused);
    c.resume(std::optional<std::string>("A002.dat"), t0);
    EXPECT_EQ(c.phase, TakePhase::Paused);
    c.phase = TakePhase::Resuming;
    c.resume(TakeClock::ResumeFailed{}, t0);
    EXPECT_EQ(c.phase, TakePhase::Paused);
    c.phase = TakePhase::Resuming;
    // Counting starts again at t0 + 2 s, so the paused gap stays out. The stop at t0 + 3 s adds
    // one second: 1400 + 1000 = 2400 ms.
    c.resume(std::optional<std::string>("A002.dat"), t0 + 2s);
    EXPECT_EQ(c.phase, TakePhase::Running);
    EXPECT_EQ(c.running_since, t0 + 2s);
    EXPECT_EQ(c.names, (std::vector<std::string>{"A001.dat", "A002.dat"}));
    EXPECT_TRUE(std::holds_alternative<TakeClock::Stopped>(c.stop(t0 + 3s)));
    EXPECT_EQ(c.phase, TakePhase::Ending);
    EXPECT_EQ(c.recorded, 2400ms);
}

TEST_F(BarRig, TheViewOfEachPhaseInTheRecordersColour) {
    show_recording(app);
    clock.advance(1500ms);
    using P = app::ui::IndicatorState::Phase;
    // A phase on its way keeps the look of the one it leaves: Pausing still shows as running,
    // Resuming still as paused.
    struct Case {
        TakePhase phase;
        P shown;
    } cases[] = {{TakePhase::Running, P::Velto},
                 {TakePhase::Pausing, P::Velto},
                 {TakePhase::Paused, P::VeltoPaused},
                 {TakePhase::Resuming, P::VeltoPaused},
                 {TakePhase::Ending, P::Velto}};
    for (const auto& c : cases) {
        // Only the phase is written; the counting start is untouched, so each case reads the same
        // 1500 ms, shown as 1 s.
        with_bar([&](std::optional<RecordingBar>& bar) { bar->clock.phase = c.phase; });
        const auto view = bar_view(clock.steady_now());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->phase, c.shown);
        EXPECT_EQ(view->seconds, 1u);
        EXPECT_EQ(view->colour, "navy");
    }
    // The colour is asked for at each view, not stored when the bar begins, so the same bar
    // changes with it.
    colour = 7;
    EXPECT_EQ(bar_view(clock.steady_now())->colour, "lightblue");
    colour = 2;
    EXPECT_EQ(bar_view(clock.steady_now())->colour, "silver");
}

TEST_F(BarRig, ANewBarTakesTheTakeNameOfTheLastTenSeconds) {
    note_take_name("A001.dat");
    // The window includes its end: a name exactly 10 s old is still taken, and one of 10,001 ms
    // below is not.
    clock.advance(10s);
    show_recording(app);
    EXPECT_EQ(names(), std::vector<std::string>{"A001.dat"});
    // The bar must end first, or the next show_recording would meet this one and start no new bar.
    end_bar(app, {}, false);

    note_take_name("A002.dat");
    clock.advance(10001ms);
    show_recording(app);
    EXPECT_TRUE(names().empty());
    // A name reported while the bar shows joins it.
    note_take_name("A003.dat");
    note_take_name("A003.dat");
    EXPECT_EQ(names(), std::vector<std::string>{"A003.dat"});
    EXPECT_TRUE(app.saw("home:velto-recording-changed"));
}

TEST_F(BarRig, TwoBarsGetTwoIdsAndTheFirstRefreshEnds) {
    std::uint64_t first_id = 0;
    std::uint64_t second_id = 0;
    show_recording(app);
    with_bar([&](std::optional<RecordingBar>& bar) { first_id = bar->bar_id; });
    EXPECT_EQ(bar_view(clock.steady_now())->seconds, 0u);
    end_bar(app, {}, false);
    show_recording(app);
    with_bar([&](std::optional<RecordingBar>& bar) { second_id = bar->bar_id; });
    EXPECT_NE(first_id, second_id);
    ASSERT_EQ(ticks_started.size(), 2u);
    // The generation is how a refresh task learns that its bar has been replaced.
    EXPECT_NE(ticks_started[0], ticks_started[1]);
    // The first refresh task ends at its first pass: it never sleeps.
    tick_bar(app, ticks_started[0]);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(BarRig, TheRecorderStoppingOrResumingByItself) {
    // Running: the recorder stops by itself, the bar ends.
    show_recording(app);
    note_take_name("A001.dat");
    // The answer tells whether the report ended the bar: true here, false for the paused bar
    // below.
    EXPECT_TRUE(recorder_stopped(app));
    EXPECT_FALSE(bar_holds_take());
    EXPECT_EQ(passes, 0);
    // Paused: the bar stays.
    show_recording(app);
    // Sets by hand what a finished pause leaves: counting stopped as well as the phase. With the
    // phase alone, the 5 s pause below would be counted.
    with_bar([&](std::optional<RecordingBar>& bar) {
        bar->clock.stop_counting(clock.steady_now());
        bar->clock.phase = TakePhase::Paused;
    });
    EXPECT_FALSE(recorder_stopped(app));
    EXPECT_EQ(bar_phase(), TakePhase::Paused);
    // The recorder's own button resumes it: the bar runs from that moment.
    clock.advance(5s);
    show_recording(app);
    EXPECT_EQ(bar_phase(), TakePhase::Running);
    clock.advance(2s);
    // 2 s and not 7 s: the pause is left out.
    EXPECT_EQ(bar_view(clock.steady_now())->seconds, 2u);
    // While a pause press is on its way, the report does not restart the clock.
    with_bar([&](std::optional<RecordingBar>& bar) { bar->clock.phase = TakePhase::Pausing; });
    show_recording(app);
    EXPECT_EQ(bar_phase(), TakePhase::Pausing);
    // The link ends: the bar goes.
    link_ended(app);
    EXPECT_FALSE(bar_holds_take());
    // A stop reported after the bar has gone must find nothing to act on and do no harm.
    recorder_stopped(app);
}

TEST_F(BarRig, TakesOfOneRecordingBecomeOneGroup) {
    // One take, or nobody signed in: no file.
    keep_takes_together(dir.path(), std::string("user-ann"), {"A001.dat"});
    keep_takes_together(dir.path(), std::nullopt, {"A001.dat", "A002.dat"});
    EXPECT_FALSE(std::filesystem::exists(groups_file()));

    show_recording(app);
    for (const char* n : {"A001.dat", "A002.dat", "A003.dat"}) note_take_name(n);
    // No direct call to keep_takes_together here: the link's end closes the bar and writes its
    // names as a group, in the order they were noted.
    link_ended(app);
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].names, (std::vector<std::string>{"A001.dat", "A002.dat", "A003.dat"}));
    // The first name already starts a group: nothing changes.
    keep_takes_together(dir.path(), std::string("user-ann"), {"A001.dat", "A009.dat"});
    EXPECT_EQ(groups().size(), 1u);

    // At most 50: the oldest goes.
    for (int i = 0; i < 50; ++i)
        keep_takes_together(dir.path(), std::string("user-ann"),
                            {"B" + std::to_string(i) + ".dat", "C" + std::to_string(i) + ".dat"});
    // The group from above and these 50 make 51, so the A001.dat group falls out. New groups go at
    // the end, which puts B0.dat first and B49.dat last.
    const auto kept = groups();
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front().names.front(), "B0.dat");
    EXPECT_EQ(kept.back().names.front(), "B49.dat");
}

TEST_F(BarRig, ADamagedGroupsFileIsSetAsideNotWrittenOver) {
    // The stream makes no folders: without this its open would fail silently and no damaged file
    // would be there.
    std::filesystem::create_directories(groups_file().parent_path());
    // JSON cut off inside an object. The temporary stream closes at the end of the statement, so
    // the bytes are written before the next call reads them.
    std::ofstream(groups_file()) << "[{\"names\":";
    keep_takes_together(dir.path(), std::string("user-ann"), {"A001.dat", "A002.dat"});
    // The new list starts from nothing and holds just this group.
    ASSERT_EQ(groups().size(), 1u);
    bool aside = false;
    // The ending of the set-aside name is not fixed here, so the test looks for its beginning.
    for (const auto& e : std::filesystem::directory_iterator(groups_file().parent_path()))
        aside = aside || e.path().filename().string().starts_with("take-groups.json.unreadable-");
    EXPECT_TRUE(aside);
}

}  // namespace
}  // namespace velto::test::velto_bar_test
