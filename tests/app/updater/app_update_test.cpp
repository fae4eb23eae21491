/*
 * Takes the updater through its cycle: a timed or tray check, the download, the install, and the
 * note that the next start reads. Rig supplies the feed, the download, the installer and the work
 * facts as callbacks in an UpdateEnv, and records what the updater did with them. A typical test
 * offers a version, calls check_app_update so that the updater knows of it, then app_update_step
 * to fetch it, and perhaps an install. Tests of overlapping calls hold a download or check half
 * way with flags or promises, so the overlap does not hang on timing. The callbacks point into the
 * Rig, which therefore has to outlive its Updater.
 */
#include "app/updater/app_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/updater/guards.h"
#include "core/base/stop.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::updater::app_update_test {
namespace {

using namespace std::chrono_literals;
using Check = std::expected<std::optional<AppRelease>, UpdateError>;

// The address and signature are the same for every version, so releases differ by version alone.
AppRelease release(std::string version) {
    return {std::move(version), boost::urls::url("https://u.example/velto-installer.exe"), "sig"};
}

// An updater over fakes: a feed whose answer the test sets, a download that may wait for its stop,
// an installer that records its calls, and the facts of what runs.
struct Rig {
    // The updater gets this folder as its data folder, so update-pending.txt is written and looked
    // for here.
    test::TempDir dir{"velto-updater"};
    core::base::ManualClock manual;
    // Guards the feed, the facts and the recorded lists, which callbacks may touch from another
    // thread. The download function is not covered, so replace it only while no download runs.
    std::mutex mu;
    // There are three kinds of answer: a release, an empty optional for nothing newer, or an error
    // for a failed check.
    Check feed = std::optional<AppRelease>();
    // By default a download succeeds at once, and the path it returns names the version, so a test
    // can tell which installer was kept or discarded.
    std::function<std::expected<std::filesystem::path, UpdateError>(const AppRelease&, core::base::StopToken)>
        download = [](const AppRelease& r, core::base::StopToken) {
            return std::expected<std::filesystem::path, UpdateError>("installer of " + r.version);
        };
    std::vector<std::filesystem::path> discarded;
    std::atomic<int> checks{0}, downloads{0}, quits{0}, changes{0};
    std::vector<std::pair<std::string, bool>> installs;  // version, relaunch
    // A default-constructed answer is success; a test assigns an error to make the installer
    // refuse.
    std::expected<void, std::string> install_answer;
    std::vector<std::string> shown;
    WorkFacts facts;
    std::atomic<bool> metered{false}, starting{false}, pending{false};
    std::optional<std::string> note_at_install;

    // Without a clock the manual one is used, so waits cost no real time. Tests in which a
    // download blocks pass the system clock instead. The callbacks capture this, so the Rig must
    // stay where it is while an Updater holds them.
    UpdateEnv env(core::base::Clock* clock = nullptr) {
        UpdateEnv e;
        e.clock = clock ? clock : &manual;
        e.running_version = "1.0.4";
        e.data_folder = dir.path();
        e.check = [this](core::base::StopToken) {
            ++checks;
            std::lock_guard lk(mu);
            return feed;
        };
        e.download = [this](const AppRelease& r, core::base::StopToken stop) {
            ++downloads;
            // Called without the lock on purpose: a download may block until the test acts, and a
            // call such as meeting() needs the lock. Holding it here would leave both sides
            // waiting for each other.
            return download(r, stop);
        };
        e.discard = [this](const std::filesystem::path& installer) {
            std::lock_guard lk(mu);
            discarded.push_back(installer);
        };
        e.install = [this](const AppRelease& r, const std::filesystem::path&, Relaunch relaunch) {
            std::lock_guard lk(mu);
            installs.emplace_back(r.version, relaunch == Relaunch::Yes);
            // Read at the moment the installer is called, because a failed start removes the note
            // afterwards. This is how tests prove that the note is written before the installer
            // runs.
            if (std::filesystem::exists(dir.path() / "update-pending.txt"))
                note_at_install = test::read_text(dir.path() / "update-pending.txt");
            return install_answer;
        };
        e.work = [this] {
            std::lock_guard lk(mu);
            return facts;
        };
        e.meeting_starting = [this] { return starting.load(); };
        // The updater writes straight to this flag, so a test can see whether an install has
        // closed the way for new meetings.
        e.install_pending = &pending;
        e.connection_is_metered = [this] { return metered.load(); };
        e.show = [this](std::string_view key, Shown how) {
            std::lock_guard lk(mu);
            // The suffix lets one list of strings check the key, the order and the kind of each
            // message.
            shown.push_back(std::string(key) + (how == Shown::Error ? " (error)" : ""));
        };
        e.tell_update_changed = [this] { ++changes; };
        e.quit = [this] { ++quits; };
        return e;
    }
    // Changes only what the feed will answer; the updater learns of it at its next check.
    void offer(std::optional<std::string> version) {
        std::lock_guard lk(mu);
        feed = version ? std::optional<AppRelease>(release(*version)) : std::nullopt;
    }
    // Takes the lock because a test may call it from another thread while the updater reads the
    // facts.
    void meeting(std::optional<std::string> id) {
        std::lock_guard lk(mu);
        facts.running_meeting = std::move(id);
    }
    bool note_exists() const { return std::filesystem::exists(dir.path() / "update-pending.txt"); }
};

TEST(AppUpdateLoop, ChecksAfter90sThen15MinAfterAFailureElseEvery6h) {
    Rig rig;
    core::base::StopSource stop;
    // Fails twice, then finds nothing, then 1.0.5 twice; the sixth check ends the loop.
    auto env = rig.env();
    // Replaces the Rig's own check, so it has to count the call itself.
    env.check = [&](core::base::StopToken) -> Check {
        const int n = ++rig.checks;
        // The stop is requested during the sixth check, so no wait follows that one.
        if (n >= 6) stop.request_stop();
        if (n <= 2) return std::unexpected(UpdateError::network("unreachable"));
        if (n == 3) return std::optional<AppRelease>();
        return std::optional<AppRelease>(release("1.0.5"));
    };
    Updater u(std::move(env));
    test::LogCapture log;
    // Only the first wait and the regular 6 h interval (21,600 s) are passed in; the 900 s after a
    // failure comes from the updater.
    u.check_loop(90s, 21'600s, stop.get_token());
    // 90 s before the first check, 900 s after each of the two failures, then 6 h after checks
    // three, four and five: six waits for six checks.
    const std::vector<std::chrono::milliseconds> waits = {90s, 900s, 900s, 21'600s, 21'600s, 21'600s};
    EXPECT_EQ(rig.manual.sleeps(), waits);
    EXPECT_TRUE(log.contains("update check: network: unreachable"));
    EXPECT_TRUE(log.contains("update check: version 1.0.5 is available"));
    // The check that found 1.0.5 downloaded it in the background; the next one kept it.
    EXPECT_EQ(u.state().offer(), UpdateOffer::Ready);
    EXPECT_EQ(rig.downloads.load(), 1);
}

TEST(AppUpdateLoop, ACheckThatDoesNotAnswerIsGivenUpAfter120s) {
    Rig rig;
    // This clock moves only when the test advances it, so the 120 s limit can be approached second
    // by second.
    core::base::ManualClock held(core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)),
                                 core::base::AutoAdvance::No);
    auto env = rig.env(&held);
    std::atomic<bool> asked{false};
    // Answers only once told to stop, so the call can end only through the time limit.
    env.check = [&asked](core::base::StopToken stop) -> Check {
        asked = true;
        while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
        return std::unexpected(UpdateError::network("given up"));
    };
    Updater u(std::move(env));
    test::LogCapture log;
    // The limit counts from before the check is asked: the clock moves only once it is.
    core::base::StopThread mover([&] {
        while (!asked) std::this_thread::sleep_for(1ms);
        held.advance(119s);
        // Real time passes here with the held clock at 119 s, giving a limit that ends too early
        // the chance to show itself. The last second then brings it to exactly 120 s.
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(log.contains("no answer within")) << "given up before its 120 s";
        held.advance(1s);
    });
    const auto outcome = with_time_limit<CheckOutcome>(
        held, kCheckJob, kCheckLimit, [&](core::base::StopToken stop) { return u.check_app_update(stop); });
    // Giving up yields no outcome at all, which a caller can tell apart from a check that answered
    // with an error.
    EXPECT_FALSE(outcome.has_value());
    EXPECT_TRUE(log.contains("update check: no answer within 120 s, tried again later"));
}

TEST(AppUpdateStep, TheSameVersionTwiceKeepsItsDownloadAndNothingEmptiesBoth) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    EXPECT_EQ(u.check_app_update().kind, CheckOutcome::Kind::Available);
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    // Set by hand to show that finding the same version again leaves the mark alone, just as it
    // keeps the download.
    u.state().offer_download_page = true;
    EXPECT_EQ(u.check_app_update().kind, CheckOutcome::Kind::Available);
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    EXPECT_EQ(rig.downloads.load(), 1);
    EXPECT_TRUE(u.state().offer_download_page.load());

    // Another version clears the mark and drops the old download.
    rig.offer("1.0.6");
    EXPECT_EQ(u.check_app_update().version, "1.0.6");
    EXPECT_FALSE(u.state().offer_download_page.load());
    // Available and not Ready, since the installer that was kept belonged to 1.0.5.
    EXPECT_EQ(u.state().offer(), UpdateOffer::Available);

    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    u.state().offer_download_page = true;
    rig.offer(std::nullopt);
    // Earlier steps have reported changes too, so the count is taken here and exactly one more is
    // expected from the emptying check.
    const int before = rig.changes.load();
    EXPECT_EQ(u.check_app_update().kind, CheckOutcome::Kind::UpToDate);
    EXPECT_FALSE(u.state().available());
    EXPECT_FALSE(u.state().take_any_ready_update());
    EXPECT_FALSE(u.state().offer_download_page.load());
    EXPECT_EQ(rig.changes.load(), before + 1);
}

TEST(AppUpdateStep, PostponesInTheBackgroundButNotWhenThePersonAsks) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    u.check_app_update();
    test::LogCapture log;
    rig.metered = true;
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::NotNow);
    EXPECT_TRUE(log.contains("app update: not looked for on a metered connection, tried again later"));
    // The connection is still metered, so both reasons now hold; the log names the meeting, which
    // shows that it is looked at first.
    rig.meeting("m1");
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::NotNow);
    EXPECT_TRUE(log.contains("app update: not looked for while a meeting records, tried again later"));
    // Being asked overrides the metered connection but not a recording meeting, and the answer is
    // then Blocked instead of NotNow.
    EXPECT_EQ(u.app_update_step(PersonAsked::Yes), StepResult::Blocked);
    rig.meeting(std::nullopt);
    EXPECT_EQ(rig.downloads.load(), 0);
    // Asked for on a metered connection with nothing blocking: it downloads.
    EXPECT_EQ(u.app_update_step(PersonAsked::Yes), StepResult::Ready);
    EXPECT_EQ(rig.downloads.load(), 1);
}

TEST(AppUpdateStep, AFailedDownloadIsMarkedAndTheNextOneClearsTheMark) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    u.check_app_update();
    // Fails after the release is already known, so the failure belongs to the download and not to
    // the check.
    rig.download = [](const AppRelease&, core::base::StopToken) -> std::expected<std::filesystem::path, UpdateError> {
        return std::unexpected(UpdateError::signature("the installer does not match its signature"));
    };
    test::LogCapture log;
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Failed);
    EXPECT_TRUE(u.state().last_download_failed.load());
    // The failed download does not make the updater forget the release: it stays on offer, and the
    // step below retries without a new check.
    EXPECT_EQ(u.state().offer(), UpdateOffer::DownloadFailed);
    EXPECT_TRUE(log.contains("app update: signature: the installer does not match its signature; tried again"));
    // Swapped between two steps, when no download is using the function.
    rig.download = [](const AppRelease&, core::base::StopToken) {
        return std::expected<std::filesystem::path, UpdateError>("ok");
    };
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    EXPECT_FALSE(u.state().last_download_failed.load());
}

TEST(AppUpdateStep, ADownloadThatWillNotBeInstalledIsRemoved) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    u.check_app_update();
    ASSERT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    rig.offer("1.0.6");
    // It is the check, not the next step, that discards the old installer: 1.0.5 goes as soon as
    // 1.0.6 is found.
    u.check_app_update();
    EXPECT_EQ(rig.discarded, std::vector<std::filesystem::path>{"installer of 1.0.5"});
    ASSERT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    rig.offer(std::nullopt);
    // An emptied feed discards as well, so 1.0.6 joins the list although nothing replaces it.
    u.check_app_update();
    EXPECT_EQ(rig.discarded, (std::vector<std::filesystem::path>{"installer of 1.0.5", "installer of 1.0.6"}));
}

TEST(AppUpdateStep, AMeetingStartingStopsASlowDownloadWithinAboutTwoSeconds) {
    Rig rig;
    // The download below blocks in real time, so the watch for a starting meeting needs a clock
    // that moves by itself.
    Updater u(rig.env(&core::base::system_clock()));
    rig.offer("1.0.5");
    u.check_app_update();
    std::atomic<bool> gave_up{false};
    // Ends only when its stop is requested, so the step can return only if the meeting was
    // noticed.
    rig.download = [&](const AppRelease&,
                       core::base::StopToken stop) -> std::expected<std::filesystem::path, UpdateError> {
        while (!stop.stop_requested()) std::this_thread::sleep_for(10ms);
        gave_up = true;
        return std::unexpected(UpdateError::network("the request was given up"));
    };
    core::base::StopThread meeting([&] {
        std::this_thread::sleep_for(300ms);
        rig.meeting("m1");
    });
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(u.app_update_step(PersonAsked::Yes), StepResult::Failed);
    // The meeting begins after 300 ms and should be noticed within about 2 s; the rest of the 3.5
    // s is room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
    EXPECT_TRUE(gave_up.load());
    // The step reports Failed, yet the mark stays clear: a download stopped for a meeting is not
    // shown to the person as a failed one.
    EXPECT_FALSE(u.state().last_download_failed.load());
    EXPECT_FALSE(u.state().update_busy.load());
    EXPECT_TRUE(log.contains("app update: a meeting started; the download stops and is tried again later"));
}

TEST(AppUpdateStep, ASecondStepMeanwhileIsAlreadyRunningAndLeavesTheFlags) {
    Rig rig;
    Updater u(rig.env(&core::base::system_clock()));
    rig.offer("1.0.5");
    u.check_app_update();
    // One flag says that the first step is inside its download, the other lets it go on. The
    // second step is thus certain to arrive in between.
    std::atomic<bool> release_first{false}, in_download{false};
    rig.download = [&](const AppRelease&, core::base::StopToken) -> std::expected<std::filesystem::path, UpdateError> {
        in_download = true;
        while (!release_first) std::this_thread::sleep_for(5ms);
        return std::filesystem::path("installer");
    };
    core::base::StopThread first([&] { EXPECT_EQ(u.app_update_step(PersonAsked::Yes), StepResult::Ready); });
    while (!in_download) std::this_thread::sleep_for(5ms);
    // The refused step must return without clearing the busy and downloading flags, which still
    // belong to the first one.
    EXPECT_EQ(u.app_update_step(PersonAsked::Yes), StepResult::AlreadyRunning);
    EXPECT_TRUE(u.state().update_busy.load());
    EXPECT_TRUE(u.state().step_downloading.load());
    u.download_and_install();  // also single-flight: does nothing
    release_first = true;
    // The first step clears the busy flag as it ends, so the flag is read only after the join.
    first.join();
    EXPECT_FALSE(u.state().update_busy.load());
    EXPECT_EQ(rig.downloads.load(), 1);
    // The install asked for meanwhile was dropped, not queued to run after the download.
    EXPECT_TRUE(rig.installs.empty());
}

TEST(AppUpdateInstall, InstallsTheKeptDownloadWithTheNoteAndEnds) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    u.check_app_update();
    // Fetches the installer beforehand, so download_and_install finds it ready and goes straight
    // to the install.
    u.app_update_step(PersonAsked::No);
    u.download_and_install();
    ASSERT_EQ(rig.installs.size(), 1u);
    // The true is the relaunch: an install the person asks for brings the app back afterwards.
    EXPECT_EQ(rig.installs[0], std::make_pair(std::string("1.0.5"), true));
    EXPECT_EQ(rig.downloads.load(), 1);  // not downloaded again
    // The note holds the running version on its first line and the new one on its second, so the
    // next start can tell which of the two it is.
    EXPECT_EQ(rig.note_at_install, "1.0.4\n1.0.5\n");
    EXPECT_EQ(rig.quits.load(), 1);
    EXPECT_TRUE(rig.pending.load());  // no meeting may start now
    EXPECT_FALSE(u.state().update_installing.load());
    EXPECT_EQ(rig.shown, std::vector<std::string>{"update.installing"});
}

TEST(AppUpdateInstall, TheQuitInstallsAReadyDownloadWithoutARestart) {
    Rig rig;
    Updater u(rig.env());
    EXPECT_EQ(u.install_at_quit(), InstallOutcome::Kept);  // nothing ready
    rig.offer("1.0.5");
    u.check_app_update();
    u.app_update_step(PersonAsked::No);
    // Stands in for other update work under way. The quit then keeps out of it and leaves the
    // download ready, which is why the second try can install it.
    u.state().update_busy = true;  // a download or install of the person's runs
    EXPECT_EQ(u.install_at_quit(), InstallOutcome::Kept);
    EXPECT_TRUE(rig.installs.empty());
    u.state().update_busy = false;
    EXPECT_EQ(u.install_at_quit(), InstallOutcome::Started);
    ASSERT_EQ(rig.installs.size(), 1u);
    // The person is quitting, so the app must not come back by itself: relaunch is false.
    EXPECT_EQ(rig.installs[0], std::make_pair(std::string("1.0.5"), false));
    EXPECT_FALSE(u.state().update_busy.load());
}

TEST(AppUpdateInstall, WhatCouldBeLostKeepsTheUpdateReady) {
    struct Case {
        std::string name;
        // Each case gets a fresh Rig and changes one fact in it, so the refusal can have no other
        // cause.
        std::function<void(Rig&)> arrange;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a meeting records", [](Rig& r) { r.facts.running_meeting = "m1"; }, "update.meetingFirst"},
        {"a meeting start is under way", [](Rig& r) { r.starting = true; }, "update.meetingFirst"},
        {"a dictation runs", [](Rig& r) { r.facts.dictations_starting = 1; }, "error.busy"},
        {"the kept take is mine", [](Rig& r) { r.facts.kept_take_is_mine = true; }, "update.keptTakeFirst"},
        {"a meeting only in memory", [](Rig& r) { r.facts.any_saving = true; }, "meeting.onlyInMemory"},
    };
    for (const auto& c : cases) {
        Rig rig;
        Updater u(rig.env());
        c.arrange(rig);
        // Called directly with a release and an installer, so no check or download has to come
        // first.
        const auto outcome = u.install_now(release("1.0.5"), "installer", Relaunch::Yes);
        EXPECT_EQ(outcome, InstallOutcome::Kept) << c.name;
        EXPECT_TRUE(rig.installs.empty()) << c.name;
        EXPECT_EQ(rig.shown, std::vector<std::string>{c.shown}) << c.name;
        // A refused install must leave no trace: a pending flag still set would hold up meetings,
        // and a leftover note would look like a failed install at the next start.
        EXPECT_FALSE(rig.pending.load()) << c.name;
        EXPECT_FALSE(u.state().update_installing.load()) << c.name;
        EXPECT_FALSE(rig.note_exists()) << c.name;
        // The refusal stores the installer as ready again under its version, so a later try needs
        // no new download.
        const auto kept = u.state().take_ready_update("1.0.5");
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->installer, "installer");
    }
}

TEST(AppUpdateInstall, AFailedStartRemovesTheNoteAndOffersARetry) {
    Rig rig;
    Updater u(rig.env());
    rig.offer("1.0.5");
    u.check_app_update();
    // The download succeeds and only the start of the installer fails, so this goes through the
    // whole path up to the last step.
    rig.install_answer = std::unexpected(std::string("signature: the installer does not match its signature"));
    test::LogCapture log;
    u.download_and_install();
    ASSERT_EQ(rig.installs.size(), 1u);
    EXPECT_EQ(rig.note_at_install, "1.0.4\n1.0.5\n");
    // The note was there when the installer was called and has to go once the start fails, or the
    // next start would judge an install that never began.
    EXPECT_FALSE(rig.note_exists());
    EXPECT_FALSE(rig.pending.load());
    // The app keeps running after a failed start, and with the pending flag cleared meetings can
    // begin again.
    EXPECT_EQ(rig.quits.load(), 0);
    EXPECT_TRUE(u.state().offer_download_page.load());
    // The installer that failed is not kept as ready, so a quit does not run it again.
    EXPECT_FALSE(u.state().take_any_ready_update());
    EXPECT_EQ(u.update_state(), UpdateState::Failed);
    EXPECT_EQ(rig.shown, (std::vector<std::string>{"update.installing", "update.failed (error)"}));
    EXPECT_TRUE(log.contains("update: signature: the installer does not match its signature"));
}

TEST(AppUpdateInstall, TheNextStartReadsAndRemovesTheNote) {
    struct Case {
        std::string note, running;
        bool retry_mark;
        std::optional<std::string> updated;
    };
    // Running 1.0.4 with the note "1.0.4, 1.0.5" means the install did not go through, so a retry
    // is offered. Running 1.0.5 means it did, and that version is reported. An empty note gives
    // neither, but is removed all the same.
    for (const Case& c : std::vector<Case>{{"1.0.4\n1.0.5\n", "1.0.4", true, std::nullopt},
                                           {"1.0.4\n1.0.5\n", "1.0.5", false, "1.0.5"},
                                           {"", "1.0.4", false, std::nullopt}}) {
        Rig rig;
        auto env = rig.env();
        env.running_version = c.running;
        Updater u(std::move(env));
        // Written by hand in place of an earlier run; it is check_last_install that reads it, so
        // it has to exist before that call.
        test::write_text(rig.dir.path() / "update-pending.txt", c.note);
        u.check_last_install();
        EXPECT_FALSE(rig.note_exists()) << c.running;
        EXPECT_EQ(u.state().offer_download_page.load(), c.retry_mark) << c.running;
        EXPECT_EQ(u.state().now_runs_version.take(), c.updated) << c.running;
    }
    // The retry offered after an install that did not go through outlives the first check.
    Rig rig;
    Updater u(rig.env());
    test::write_text(rig.dir.path() / "update-pending.txt", "1.0.4\n1.0.5\n");
    u.check_last_install();
    rig.offer("1.0.5");
    u.check_app_update();
    EXPECT_EQ(u.app_update_step(PersonAsked::No), StepResult::Ready);
    // The retry mark outweighs the ready download: the step returns Ready, yet the state shown is
    // still Failed.
    EXPECT_EQ(u.update_state(), UpdateState::Failed);
}

// The tray's "Check for updates" tells the person what it found, and a build that cannot update
// asks no feed.
TEST(AppUpdateTrayCheck, TellsWhatTheCheckFoundAndAsksNothingOfABuildThatCannotUpdate) {
    // An empty told means that the call returns no message. The checks field tells a check that
    // was refused beforehand, 0, from one that reached the feed, 1.
    struct Case {
        std::string name;
        bool can_update;
        std::optional<std::string> meeting;
        std::function<void(Rig&)> set;
        std::optional<std::string> told;
        int checks;
    };
    const auto failing = [](Rig& r) {
        std::lock_guard lk(r.mu);
        r.feed = std::unexpected(UpdateError::network("unreachable"));
    };
    const Case cases[] = {
        {"the feed fails", true, std::nullopt, failing, "tray.checkFailed", 1},
        {"nothing newer", true, std::nullopt, [](Rig& r) { r.offer(std::nullopt); }, "tray.upToDate", 1},
        {"a newer release, downloaded", true, std::nullopt, [](Rig& r) { r.offer("1.0.5"); }, "update.ready", 1},
        {"a newer release whose download fails", true, std::nullopt,
         [](Rig& r) {
             r.offer("1.0.5");
             // The check itself finds a release here; it is the download behind it that fails, and
             // the person gets the same message as for a failed feed.
             r.download = [](const AppRelease&, core::base::StopToken) {
                 return std::expected<std::filesystem::path, UpdateError>(
                     std::unexpected(UpdateError::network("cut off")));
             };
         },
         "tray.checkFailed", 1},
        {"no feed or no key", false, std::nullopt, [](Rig& r) { r.offer("1.0.5"); }, std::nullopt, 0},
        {"a meeting records", true, "m1", [](Rig& r) { r.offer("1.0.5"); }, "update.meetingFirst", 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.set(rig);
        // Set before the updater exists, so the meeting already records when the tray asks.
        rig.meeting(c.meeting);
        auto env = rig.env();
        env.can_update = c.can_update;
        // check_from_tray takes no updater and uses the one registered for the process, so each
        // case registers its own.
        set_process_updater(std::make_shared<Updater>(std::move(env)));
        test::LogCapture log;
        const auto told = check_from_tray();
        // Taken back before the Rig ends: the registered updater holds callbacks into it, and the
        // next case must not find the old one.
        set_process_updater(nullptr);
        EXPECT_EQ(told ? std::optional<std::string>(*told) : std::nullopt, c.told) << c.name;
        EXPECT_EQ(rig.checks.load(), c.checks) << c.name;
        if (!c.can_update) {
            EXPECT_TRUE(log.contains("update check: this build has no feed address or no public key; nothing asked"));
        }
    }
}

TEST(AppUpdateTrayCheck, ASecondTrayCheckWhileOneRunsIsToldThatOneIsUnderWay) {
    Rig rig;
    std::promise<void> asked;
    std::promise<void> answer;
    auto env = rig.env();
    env.check = [&](core::base::StopToken) -> Check {
        // A promise can be set only once, so a second check that reached the feed would throw here
        // and not pass unnoticed.
        asked.set_value();
        answer.get_future().wait();
        return std::optional<AppRelease>();
    };
    Updater u(std::move(env));
    test::LogCapture log;
    std::optional<std::string_view> first;
    std::thread running([&] { first = u.check_asked_in_tray(); });
    // From here the first check is known to be waiting in the feed, so the next call surely
    // overlaps it.
    asked.get_future().wait();
    EXPECT_EQ(u.check_asked_in_tray(), std::optional<std::string_view>("tray.checkRunning"));
    EXPECT_TRUE(log.contains("update check: asked while another check runs; told so"));
    answer.set_value();
    // The thread writes its answer into first, so it must have ended before that is compared.
    running.join();
    EXPECT_EQ(first, std::optional<std::string_view>("tray.upToDate"));
}

// A tray check that finds the release while another download of it runs waits for that one and
// tells its end; while the person's own install runs it says so. Never silence.
TEST(AppUpdateTrayCheck, ACheckWhileAnotherDownloadRunsTellsHowThatOneEnded) {
    struct Case {
        const char* name;
        bool person_installs;  // else the background step downloads
        bool download_works;
        std::string_view told;
    };
    const Case cases[] = {
        {"the background download fails", false, false, "tray.checkFailed"},
        {"the background download works", false, true, "update.ready"},
        {"the person's install downloads", true, false, "update.installing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.offer("1.0.5");
        std::promise<void> downloading;
        std::promise<void> go_on;
        // Shared, so that the download function can wait on it without taking the promise's one
        // future inside the call.
        auto go = go_on.get_future().share();
        std::atomic<int> calls{0};
        rig.download = [&](const AppRelease& r,
                           core::base::StopToken) -> std::expected<std::filesystem::path, UpdateError> {
            // Only the first download signals and waits. A further one must skip this, since
            // setting the promise twice would throw.
            if (++calls == 1) {
                downloading.set_value();
                go.wait();
            }
            if (!c.download_works) return std::unexpected(UpdateError::network("cut off"));
            return "installer of " + r.version;
        };
        // Real time is needed because the tray's check waits for a download that runs on another
        // thread.
        Updater u(rig.env(&core::base::system_clock()));
        test::LogCapture log;
        // Done before the threads start, so the other thread already has a release to download.
        ASSERT_EQ(u.check_app_update().kind, CheckOutcome::Kind::Available);
        std::thread other([&] {
            if (c.person_installs)
                u.download_and_install();
            else
                (void)u.app_update_step(PersonAsked::No);
        });
        // The tray may ask only once the other download is under way; otherwise it could start the
        // download itself.
        downloading.get_future().wait();
        std::optional<std::string_view> told;
        std::thread tray([&] { told = u.check_asked_in_tray(); });
        if (c.person_installs) {
            tray.join();  // told at once, while the install's download still runs
        } else {
            // The tray's check found the release and waits for the download under way.
            EXPECT_TRUE(test::eventually([&] {
                return log.contains("update check: version 1.0.5 is being downloaded already; its end is told");
            }));
        }
        go_on.set_value();
        // In the install case the tray thread was joined above, and joining it twice would throw.
        if (tray.joinable()) tray.join();
        // The other thread still uses the updater and the Rig, so it has to end before this round
        // destroys them.
        other.join();
        EXPECT_EQ(told, std::optional<std::string_view>(c.told));
    }
}

}  // namespace
}  // namespace velto::app::updater::app_update_test
