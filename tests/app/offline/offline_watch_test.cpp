// The offline state with a scripted world and a test clock: back-off, probes, resets.
#include "app/offline/offline_watch.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/base/log.h"
#include "core/meeting/lists.h"
#include "tests/support/log_capture.h"

namespace velto::app::offline {
namespace {

using core::auth::AuthError;
using namespace std::chrono_literals;

struct ScriptedWorld final : OfflineWorld {
    std::string key = "ann";
    std::deque<std::optional<AuthError>> probes;  // each probe takes the next; empty: answered
    std::function<std::optional<std::string>()> name = [] { return std::optional<std::string>(); };
    std::vector<std::function<void()>> tasks;
    int announced = 0;
    int probed = 0;
    std::vector<std::int64_t> retry_in_ms;  // retry time minus now, at each announcement while offline
    OfflineRecord* record = nullptr;
    core::base::Clock* clock = nullptr;

    std::string owner_key() override { return key; }
    void announce() override {
        ++announced;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock->system_now().time_since_epoch());
        if (const auto at = record->retry_at_ms().load(); at != 0)
            retry_in_ms.push_back(static_cast<std::int64_t>(at) - now.count());
    }
    std::optional<AuthError> probe() override {
        ++probed;
        if (probes.empty()) return std::nullopt;
        auto p = probes.front();
        probes.pop_front();
        return p;
    }
    std::optional<std::string> network_name() override { return name(); }
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
};

std::size_t count(const velto::test::LogCapture& log, std::string_view text) {
    std::size_t n = 0;
    for (const auto& r : log.records()) n += r.message.find(text) != std::string::npos;
    return n;
}

class OfflineWatch : public ::testing::Test {
protected:
    OfflineWatch() {
        world.record = &record;
        world.clock = &clock;
    }
    void run_watch() {
        ASSERT_EQ(world.tasks.size(), 1u);
        auto task = std::move(world.tasks.front());
        world.tasks.clear();
        task();
    }
    OfflineRecord record;
    core::base::ManualClock clock;
    ScriptedWorld world;
    Offline offline{record, world, clock};
    velto::test::LogCapture log;
};

TEST_F(OfflineWatch, TwoFailuresAreOneLineOneEventAndOneWatch) {
    offline.mark_offline("HTTP 503");
    offline.mark_offline("connection refused");
    EXPECT_EQ(world.announced, 1);
    EXPECT_EQ(world.tasks.size(), 1u);
    EXPECT_EQ(count(log, "offline: the server does not answer (HTTP 503)"), 1u);
    EXPECT_EQ(record.snapshot(), (OfflineSnapshot{true, 0, "connection refused"}));
}

TEST_F(OfflineWatch, TheWatchBacksOffUntilTheServerAnswers) {
    for (int i = 0; i < 5; ++i) world.probes.push_back(AuthError::network_blocked(core::net::NetworkBlock::Refused));
    world.probes.push_back(AuthError::service_unavailable("HTTP 503"));  // retryable: the detail changes
    offline.mark_offline("timed out");
    run_watch();
    // Six failed cycles, then the seventh probe is answered.
    EXPECT_EQ(world.probed, 7);
    EXPECT_EQ(world.retry_in_ms, (std::vector<std::int64_t>{2000, 5000, 15000, 30000, 60000, 60000, 0, 60000}))
        << "the retryable failure announces its new detail at the end of its wait";
    EXPECT_EQ(record.snapshot(), (OfflineSnapshot{false, 0, std::nullopt}));
    EXPECT_EQ(count(log, "offline: the server answers again"), 1u);
    // Online again: another report of an answer says nothing.
    const int announced = world.announced;
    offline.mark_online();
    EXPECT_EQ(world.announced, announced);
}

TEST_F(OfflineWatch, AnErrorThatShowsTheServerAnsweredEndsTheOfflineState) {
    world.probes.push_back(AuthError::rejected("token_refused"));
    offline.mark_offline("timed out");
    run_watch();
    EXPECT_EQ(world.probed, 1);
    EXPECT_FALSE(record.snapshot().offline);
}

TEST_F(OfflineWatch, AnAnswerEndsTheReasonThatMeetingsWaitForAConnectionAndNoOther) {
    namespace cm = core::meeting;
    cm::reset_lists_for_tests();
    // Offline, with meetings that wait for the connection: the answer ends both and tells once.
    cm::keep_upload_problem({"This PC has no internet connection.", "ann", false, true});
    offline.mark_offline("network_unreachable");
    world.name = [] { return std::optional<std::string>("Home"); };
    run_watch();
    EXPECT_FALSE(record.snapshot().offline);
    EXPECT_FALSE(cm::stored_upload_problem().has_value());
    EXPECT_EQ(count(log, "offline: the meetings that wait no longer wait for a connection"), 1u);
    // Never marked offline, an answer still ends such a reason, and the pages hear of it.
    cm::keep_upload_problem({"velto could not be reached.", "ann", false, true});
    int announced = world.announced;
    offline.mark_online();
    EXPECT_FALSE(cm::stored_upload_problem().has_value());
    EXPECT_EQ(world.announced, announced + 1);
    // A reason of another kind stays, and nothing is announced.
    cm::keep_upload_problem({"The plan's minutes are used up.", "ann", true, false});
    announced = world.announced;
    offline.mark_online();
    EXPECT_TRUE(cm::stored_upload_problem().has_value());
    EXPECT_EQ(world.announced, announced);
    cm::reset_lists_for_tests();
}

TEST_F(OfflineWatch, ANewNetworkIsProbedWithinASecond) {
    record.with([](OfflineState& s) {
        s.key = "ann";
        return s.attempts = 4;
    });
    offline.mark_offline("timed out");  // same key: the attempts stay
    int reads = 0;
    world.name = [&]() -> std::optional<std::string> {
        return ++reads >= 3 ? std::optional<std::string>("cafe") : std::nullopt;
    };
    run_watch();
    EXPECT_EQ(world.retry_in_ms.front(), 60000);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1s, 1s}));
    EXPECT_EQ(world.probed, 1);
}

TEST_F(OfflineWatch, AnotherPersonClearsTheStateAndTheOldWatchEndsWithoutAProbe) {
    offline.mark_offline("timed out");
    world.key = "bob";
    offline.reset_for_user();
    EXPECT_EQ(world.announced, 2);
    EXPECT_EQ(record.snapshot(), OfflineSnapshot{});
    run_watch();
    EXPECT_EQ(world.probed, 0);
    // Nothing to clear a second time.
    offline.reset_for_user();
    EXPECT_EQ(world.announced, 2);
}

}  // namespace
}  // namespace velto::app::offline
