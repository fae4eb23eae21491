#include "app/dictation/take_processing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/dictation/paste_last_run.h"
#include "app/totals/totals.h"
#include "core/base/log.h"
#include "tests/app/dictation/flow_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::dictation {
namespace {

using test_support::kAnn;
using test_support::kBen;

class TakeProcessingTest : public test_support::FlowRig {
protected:
    TakeProcessingTest() {
        open_history(kAnn);
        // The process's loaded totals may still be another test's for the same person.
        totals::loaded_totals().remove(state->data_folder, kAnn);
    }
    std::uint64_t dictations() {
        auto totals = totals::dictation_totals(*state);
        return totals ? totals->dictations : 0;
    }
};

TEST_F(TakeProcessingTest, ASpokenTakeIsPastedKeptAndCounted) {
    velto::test::LogCapture log;
    process(recorded(voice(16'000)));
    ASSERT_EQ(history().size(), 1u);
    const auto item = history().front();
    EXPECT_FALSE(item.text.empty());
    EXPECT_EQ(field(), item.text);
    EXPECT_EQ(item.duration_ms, 1000u);
    EXPECT_EQ(item.target_app, "notepad.exe");
    EXPECT_EQ(desktop.clipboard_text(), "what the person copied");
    EXPECT_EQ(dictations(), 1u);
    EXPECT_TRUE(log.contains("take ended: 1000 ms, silent false"));
    EXPECT_TRUE(log.contains("take read in "));
    const auto seen = shared_ui.seen();
    const std::vector<std::string> expected = {"cue stop", "transcribing",
                                               "track dictation_completed {\"duration_seconds\":1,\"word_count\":" +
                                                   std::to_string(word_count(item.text)) + "}",
                                               "event history-changed", "done"};
    EXPECT_EQ(seen, expected);
}

TEST_F(TakeProcessingTest, ShortSilentAndUnheardTakesAreNotKept) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<std::string> seen;
    };
    std::vector<float> hiss(8'000, 0.0f);
    for (std::size_t i = 0; i < hiss.size(); i += 2) hiss[i] = 0.001f;
    const std::vector<Case> cases = {
        {"399 ms", voice(6'384), {"cue stop", "hidden"}},
        {"all zeros",
         std::vector<float>(8'000, 0.0f),
         {"cue stop", "usage error.micPrivacy", "error error.micPrivacy"}},
        {"quiet hiss", hiss, {"cue stop", "usage dictation.noSound", "error dictation.noSound"}},
    };
    for (const auto& c : cases) {
        shared_ui.clear();
        process(recorded(c.samples));
        EXPECT_EQ(shared_ui.seen(), c.seen) << c.name;
    }
    // 400 ms is long enough; a take the engine hears nothing in is reported, not kept.
    engine = velto::test::ScriptedEngine{speech::engine::Transcription{"", std::string("en"), {}}};
    shared_ui.clear();
    process(recorded(voice(6'400)));
    EXPECT_TRUE(shared_ui.has("usage dictation.notHeard")) << ::testing::PrintToString(shared_ui.seen());
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(field(), "");
    EXPECT_EQ(dictations(), 0u);
}

TEST_F(TakeProcessingTest, ATakeEndedByALockIsKeptButNotPasted) {
    process(recorded(voice(16'000)), EndedByLock::Yes);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(field(), "");
    EXPECT_EQ(shared_ui.seen().back(), "hidden");
}

TEST_F(TakeProcessingTest, TextForAWindowNoLongerInFrontStaysOnTheClipboardAndPasteLastPastesIt) {
    auto take = recorded(voice(16'000));
    const auto other = desktop.add_app({.name = "Browser", .exe = "browser.exe"});
    desktop.set_foreground(other);
    process(std::move(take));
    ASSERT_EQ(history().size(), 1u);
    const std::string text = history().front().text;
    EXPECT_EQ(field(), "");
    EXPECT_EQ(desktop.app(other)->field.text, "");
    EXPECT_EQ(desktop.clipboard_text(), text);
    EXPECT_EQ(shared_ui.seen().back(), "done copied");

    // Paste last puts it into the window in front now.
    shared_ui.clear();
    dictation::paste_last(flow, dictation::ViaKey::Yes);
    EXPECT_EQ(desktop.app(other)->field.text, text);
    EXPECT_EQ(shared_ui.seen(),
              (std::vector<std::string>{
                  R"(track control_used {"screen":"keyboard","control":"shortcut_paste_last","via":"key"})", "done"}));
}

TEST_F(TakeProcessingTest, SigningOutDuringThePasteTakesTheTextOffTheClipboardAndKeepsNothing) {
    auto take = recorded(voice(16'000));
    desktop.set_foreground(desktop.add_app({.name = "Browser", .exe = "browser.exe"}));
    desktop.on(platform::sim::SimMoment::TextOffered, [this] { sign_out(); });
    velto::test::LogCapture log;
    process(std::move(take));
    EXPECT_TRUE(log.contains("take dropped after its paste: the session ended"));
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(shared_ui.seen().back(), "hidden");
    EXPECT_FALSE(desktop.clipboard_text());
}

TEST_F(TakeProcessingTest, ATakeWaitsForTheTakeLockAndShowsThatItIsTranscribing) {
    auto guard = take_guard();
    std::thread processing([&] { process(recorded(voice(16'000))); });
    EXPECT_TRUE(eventually([&] { return shared_ui.has("transcribing"); }));
    EXPECT_FALSE(shared_ui.has("cue stop"));
    guard.unlock();
    processing.join();
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(TakeProcessingTest, ASignOutUnderWayKeepsNothing) {
    state->sign_out_running = true;
    velto::test::LogCapture log;
    keep_result(flow, kAnn, "hello", 1000, std::nullopt, 10);
    EXPECT_TRUE(log.contains("history: a sign-out is under way; this result is not kept"));
    EXPECT_TRUE(history().empty());
    EXPECT_FALSE(shared_ui.has("event history-changed"));
    state->sign_out_running = false;
    // Another person's history is never written for this one.
    keep_result(flow, kBen, "hello", 1000, std::nullopt, 10);
    EXPECT_TRUE(history().empty());
}

TEST(WordCount, RunsBetweenWhiteSpace) {
    EXPECT_EQ(word_count(""), 0u);
    EXPECT_EQ(word_count("   "), 0u);
    EXPECT_EQ(word_count("one  two \n three"), 3u);
    EXPECT_EQ(word_count("\u00a0caf\u00e9\u2003ol\u00e9 "), 2u);
}

// Asking whether a take runs takes the lock for an instant: two askers at once must not take each
// other's look for a take (the update check then said "Please end the recording first").
TEST(TakeLock, AskersAtOnceNeverTakeEachOthersLookForATake) {
    std::atomic<int> busy{0};
    const auto ask = [&] {
        for (int i = 0; i < 20'000; ++i) busy += take_lock_busy() ? 1 : 0;
    };
    std::thread a(ask);
    std::thread b(ask);
    a.join();
    b.join();
    EXPECT_EQ(busy.load(), 0);
    // A take that holds the lock is seen.
    auto guard = take_guard();
    bool seen = false;
    std::thread c([&] { seen = take_lock_busy(); });
    c.join();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace velto::app::dictation
