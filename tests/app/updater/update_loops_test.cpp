/*
 * Runs the screens update against a loopback https service and a clock moved by hand. A pass reads
 * the feed, fetches the signed index and the pack, and installs into a version folder under the
 * data folder. Some tests call a single pass directly; the others put the whole loop on its own
 * thread and follow it through the waits it has begun. The newest and the served pack version are
 * shared by the whole program, so each test sets what it relies on before a pass runs.
 */
#include "app/updater/update_loops.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "app/state/app_state.h"
#include "app/updater/guards.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/screens/installed.h"
#include "core/screens/pack_builder.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/minisign_key.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace velto::app::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScriptedResponse;

ScriptedResponse bytes(std::string body) { return {200, std::move(body), "application/octet-stream"}; }

// Waits up to 5 s of real time for the test to hold.
bool until(const std::function<bool()>& test) {
    // 500 polls of 10 ms make up the 5 s. The condition is called once more for the result, even
    // after it has held, so one with side effects runs an extra time.
    for (int i = 0; i < 500 && !test(); ++i) std::this_thread::sleep_for(10ms);
    return test();
}

// A loopback https screens feed offering the sample pack at the version asked for.
class UpdateLoops : public ::testing::Test {
protected:
    static test::TestAuthority& authority() { return test::shared_authority(); }
    test::MinisignKey key;
    test::FakeHttpService service{authority().server_files()};
    test::TempDir dir{"velto-update-loops"};
    state::AppState state;
    // The loop's thread reads this by reference, so tests change it before they start the loop.
    LoopContext context;

    UpdateLoops() {
        state.data_folder = dir.path();
        state.settings = std::make_shared<core::settings::SharedSettings>();
        context.app_version = "1.2.3";
        context.feed = *core::base::parse_absolute_url(service.base_url() + "/screens.json");
        context.public_key = key.public_key();
        // The service's certificate comes from the test authority, so the updater has to be told
        // to trust that authority.
        context.trusted_authority_file = authority().ca_pem_path();
    }
    // Makes the feed, index, signature and pack agree on one version. The signature covers the
    // index text, and the pack is served gzipped.
    void offer(std::uint64_t version) {
        const auto pack = core::screens::build_pack(test::sample_pack_files(), version, 1);
        service.on("GET", "/screens.json",
                   bytes(fmt::format(R"({{"version":{},"screensApi":1,"indexUrl":"index.json","packUrl":"pack.gz"}})",
                                     version)));
        service.on("GET", "/index.json", bytes(pack.index_text));
        service.on("GET", "/index.json.sig", bytes(key.sign(pack.index_text)));
        service.on("GET", "/pack.gz", bytes(test::gzip(pack.pack)));
    }
    // A pass that goes ahead reads the feed once, so this count stands for the number of such
    // passes.
    std::size_t feeds_read() const { return service.requests_to("GET", "/screens.json").size(); }
    // The screens loop with local screens on, on its own thread (90 s, then every 6 h).
    core::base::StopThread screens_loop_on(core::base::Clock& clock) {
        // The thread uses the fixture and the clock by reference, so both must outlive it. In the
        // tests the loop is declared after the clock and is therefore destroyed first.
        return core::base::StopThread([this, &clock](core::base::StopToken stop) {
            platform::MapEnvironment env;
            env.set("VELTO_LOCAL_SCREENS", "1");
            screens_loop(state, context, clock, 90s, 21'600s, stop, env);
        });
    }
    bool has(std::uint64_t version) const { return fs::exists(dir.path() / "screens" / fmt::format("v{}", version)); }
};

TEST_F(UpdateLoops, AScreensPassRunsOnlyWithLocalScreensOn) {
    // With 100 both installed and offered, a pass reads the feed and finds nothing newer, so the
    // feed count alone shows whether it ran.
    core::screens::newest_pack_version().store(100);
    offer(100);
    // Only the exact text "1" turns local screens on: "10" is not matched by its first character
    // and "1 " is not trimmed.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"10", false}, {"1 ", false}, {"0", false}, {"1", true}};
    for (const auto& [value, runs] : cases) {
        service.clear_requests();
        platform::MapEnvironment env;
        if (value) env.set("VELTO_LOCAL_SCREENS", *value);
        screens_pass(state, context, env);
        EXPECT_EQ(feeds_read(), runs ? 1u : 0u) << value.value_or("(unset)");
    }
    service.clear_requests();
    // The setting is enough by itself; the environment passed here is empty.
    state.settings->record.localScreens = true;
    screens_pass(state, context, platform::MapEnvironment());
    EXPECT_EQ(feeds_read(), 1u);
    // A postponed pass asks nothing.
    service.clear_requests();
    context.postpone_reason = [](std::string_view) { return std::optional<std::string>("on a metered connection"); };
    screens_pass(state, context, platform::MapEnvironment());
    EXPECT_EQ(feeds_read(), 0u);
}

TEST_F(UpdateLoops, ASecondInstallKeepsTheServedPackAndTheNewest) {
    core::screens::note_served_version(5);
    core::screens::newest_pack_version().store(5);
    // The served version is read back instead of being taken as 5, and the versions below are
    // counted from it.
    const auto served = core::screens::serving_pack_version().load();
    // No install made the served pack's folder here, so it is created by hand for the clean-up to
    // find and spare.
    fs::create_directories(dir.path() / "screens" / fmt::format("v{}", served));
    state.settings->record.localScreens = true;
    const auto installs = [&](std::uint64_t version) {
        offer(version);
        screens_pass(state, context, platform::MapEnvironment());
        EXPECT_EQ(core::screens::newest_pack_version().load(), version);
    };
    installs(served + 1);
    // With 5 served, the installs are 6 and 7. The second one removes v6, which is neither served
    // nor newest, and leaves v5 and v7.
    installs(served + 2);
    EXPECT_TRUE(has(served));
    EXPECT_FALSE(has(served + 1));
    EXPECT_TRUE(has(served + 2));
}

TEST_F(UpdateLoops, TheScreensLoopWaitsFirstThenEveryInterval) {
    core::screens::newest_pack_version().store(100);
    offer(100);
    // Without automatic advance a wait ends only when the test moves the clock.
    core::base::ManualClock clock({}, core::base::AutoAdvance::No);
    auto loop = screens_loop_on(clock);
    // The loop must be in its first wait before the clock moves, or the time passed would not
    // count toward the 90 s.
    ASSERT_TRUE(until([&] { return clock.sleeps().size() == 1; }));
    clock.advance(89s);
    // Real time for a pass that starts too early to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(feeds_read(), 0u);
    clock.advance(1s);
    // The second wait begins after the pass has ended, so the feed count can be read without a
    // race.
    ASSERT_TRUE(until([&] { return clock.sleeps().size() == 2; }));
    EXPECT_EQ(feeds_read(), 1u);
    clock.advance(21'600s);
    ASSERT_TRUE(until([&] { return clock.sleeps().size() == 3; }));
    EXPECT_EQ(feeds_read(), 2u);
    // Entry 0 is the first wait of 90 s, so entry 1 is the one that follows the first pass.
    EXPECT_EQ(clock.sleeps()[1], std::chrono::milliseconds(21'600s));
    loop.request_stop();
}

// A pass cut off by its time limit or by a meeting that starts is given up, and its unfinished
// download removed before the interval's wait.
TEST_F(UpdateLoops, APassCutOffByItsLimitOrAMeetingLeavesNoUnfinishedDownload) {
    struct Case {
        const char* name;
        std::chrono::seconds advance;
        bool meeting;
    };
    for (const auto& [name, advance, meeting] :
         {Case{"time limit", kScreensPassLimit, false}, Case{"meeting starts", 2s, true}}) {
        SCOPED_TRACE(name);
        core::screens::newest_pack_version().store(100);
        offer(101);
        auto slow = bytes(test::gzip(core::screens::build_pack(test::sample_pack_files(), 101, 1).pack));
        // The held-back answer keeps the download unfinished while the test moves the clock.
        slow.delay = 3s;
        // This has to come after offer, which sets the prompt answer for the same path.
        service.on("GET", "/pack.gz", slow);
        // Written by the test while the updater reads it on another thread, hence atomic. It is
        // declared before the loop, so it outlives the thread that uses it.
        std::atomic<bool> recording{false};
        context.running_meeting = [&]() -> std::optional<std::string> {
            return recording ? std::optional<std::string>("m1") : std::nullopt;
        };
        core::base::ManualClock clock({}, core::base::AutoAdvance::No);
        auto loop = screens_loop_on(clock);
        const auto unfinished = dir.path() / "screens" / "tmp-101";
        ASSERT_TRUE(until([&] { return clock.sleeps().size() == 1; }));
        clock.advance(90s);
        // The cut has to come in the middle of a download; without this wait the folder might
        // never have existed and the checks below would prove nothing.
        ASSERT_TRUE(until([&] { return fs::exists(unfinished); }));
        if (meeting) recording = true;
        // The pass began before this point, so moving the clock by the whole limit takes it past
        // its limit.
        clock.advance(advance);
        // The meeting watch takes the time of its first look when it begins, which may come after
        // the download did: the clock moves one more look on each poll, well short of the limit.
        ASSERT_TRUE(until([&] {
            // The extra call that until makes moves the clock one step further, which is too
            // little to end the interval's wait of 6 h.
            if (meeting) clock.advance(kMeetingWatchEvery);
            return clock.sleeps().size() == 2;
        }));
        EXPECT_FALSE(fs::exists(unfinished));
        EXPECT_FALSE(has(101));
        // The newest version stays at 100, so the pack that was given up does not count as
        // installed.
        EXPECT_EQ(core::screens::newest_pack_version().load(), 100u);
        loop.request_stop();
    }
}

}  // namespace
}  // namespace velto::app::updater
