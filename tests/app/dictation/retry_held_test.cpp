#include "app/dictation/retry_held.h"

#include <gtest/gtest.h>

#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "tests/app/dictation/flow_rig.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"

namespace velto::app::dictation {
namespace {

using test_support::kAnn;
using test_support::kBen;

class RetryHeldTest : public test_support::FlowRig {
protected:
    RetryHeldTest() { open_history(kAnn); }
    std::filesystem::path held() const { return core::dictation_held::held_folder(state->data_folder); }
    void hold(const std::string& person, std::uint64_t at_ms, std::uint64_t length_ms) {
        ASSERT_TRUE(core::dictation_held::write_take(held(), person, voice(1'600), at_ms, length_ms, sealer));
    }
};

TEST_F(RetryHeldTest, HeldTakesAreKeptOldestFirstOnceThePersonAgreed) {
    hold(kAnn, 3'000, 1'300);
    hold(kAnn, 1'000, 1'100);
    hold(kAnn, 2'000, 1'200);
    hold(kBen, 500, 900);
    retry_held_takes(flow);
    ASSERT_EQ(history().size(), 3u);
    // Newest first in the history: the oldest take was kept first.
    EXPECT_EQ(history()[0].duration_ms, 1'300u);
    EXPECT_EQ(history()[2].duration_ms, 1'100u);
    EXPECT_TRUE(held_take_ids(*state).empty());
    EXPECT_EQ(core::dictation_held::list_takes(held(), kBen).size(), 1u);
    const auto seen = shared_ui.seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"notice dictation.retried", "event pending-changed", "tray"}));
    EXPECT_TRUE(take_lock().try_lock());
    take_lock().unlock();
}

TEST_F(RetryHeldTest, TheFirstFailingStepEndsThePassAndEveryTakeStays) {
    serve("not_granted");
    hold(kAnn, 1'000, 1'100);
    hold(kAnn, 2'000, 1'200);
    hold(kAnn, 3'000, 1'300);
    velto::test::LogCapture log;
    retry_held_takes(flow);
    EXPECT_TRUE(log.contains("held takes wait on: error.consentRequired"));
    EXPECT_EQ(held_take_ids(*state).size(), 3u);
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(shared_ui.seen(), (std::vector<std::string>{"transcribing", "hidden", "event pending-changed", "tray"}));
}

// A held take cut short is damaged, not a shorter take: it is not transcribed, it stays on disk,
// and the log says why.
TEST_F(RetryHeldTest, ATakeCutShortStaysAndIsReportedDamaged) {
    hold(kAnn, 1'000, 1'100);
    hold(kAnn, 2'000, 1'200);
    const auto takes = core::dictation_held::list_takes(held(), kAnn);
    ASSERT_EQ(takes.size(), 2u);
    std::filesystem::resize_file(takes[0].path, std::filesystem::file_size(takes[0].path) - 100);
    velto::test::LogCapture log;
    retry_held_takes(flow);
    EXPECT_TRUE(log.contains("a dictation held on this PC does not open: the audio is damaged: it ends after"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].duration_ms, 1'200u);
    EXPECT_TRUE(std::filesystem::exists(takes[0].path));
}

// A take whose text was kept but whose file could not be deleted is not kept again by the next
// pass, which deletes its file.
TEST_F(RetryHeldTest, ATakeReadButNotDeletedIsKeptOnceAndGoesAtTheNextPass) {
    velto::test::FaultyFileOps ops;
    flow.dictation.file_ops = &ops;
    hold(kAnn, 1'000, 1'100);
    ops.fail(velto::test::FaultyFileOps::Op::Remove, "1000-1100");
    velto::test::LogCapture log;
    retry_held_takes(flow);
    EXPECT_TRUE(log.contains("a dictation on this PC was read but not deleted"));
    EXPECT_TRUE(held_take_ids(*state).empty());

    ops.heal();
    hold(kAnn, 2'000, 1'200);
    retry_held_takes(flow);
    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(history()[0].duration_ms, 1'200u);
    EXPECT_TRUE(std::filesystem::is_empty(core::dictation_held::person_folder(held(), kAnn)));
}

TEST_F(RetryHeldTest, NoHeldTakesMeansNoLockAndNoEventAndEmptyTextIsNotCounted) {
    {
        auto guard = take_guard();  // a pass with nothing to do never waits for the lock
        retry_held_takes(flow);
    }
    EXPECT_TRUE(shared_ui.seen().empty());

    engine = velto::test::ScriptedEngine{speech::engine::Transcription{"", std::string("en"), {}}};
    hold(kAnn, 1'000, 1'100);
    retry_held_takes(flow);
    EXPECT_TRUE(held_take_ids(*state).empty());
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(shared_ui.seen().at(1), "hidden");
}

}  // namespace
}  // namespace velto::app::dictation
