#include "app/dictation/transcribe_or_keep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "tests/app/dictation/dictation_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::dictation {
namespace {

namespace fs = std::filesystem;
using speech::engine::SpeechError;
using test_support::kAnn;
using test_support::kBen;

class TranscribeOrKeepTest : public test_support::DictationRig {
protected:
    velto::test::ScriptedEngine broken{std::unexpected(SpeechError::engine("the model broke"))};

    TakeAudio take(std::uint64_t length_ms, std::string person = kAnn) {
        return {{0.5f, -0.25f, 0.0f}, std::string("notepad.exe"), std::move(person), length_ms};
    }
    fs::path held() const { return core::dictation_held::held_folder(state->data_folder); }
    std::optional<state::KeptTake> kept() { return state->kept_take.copy(); }
    // The engine fails, so every take ends kept in memory (or dropped).
    DictationContext failing() {
        auto ctx = context();
        ctx.local_speech = &broken;
        return ctx;
    }
};

TEST_F(TranscribeOrKeepTest, ATakeWithoutConsentIsHeldSealedOnDisk) {
    serve("not_granted");
    core::base::Runtime runtime(1, 1);
    auto ctx = context();
    ctx.runtime = &runtime;
    velto::test::LogCapture log;
    auto result = transcribe_or_keep(ctx, take(1500));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error.consentRequired");
    EXPECT_TRUE(log.contains("take failed: error.consentRequired"));
    EXPECT_TRUE(log.contains("take kept on this PC until the person agrees to processing"));
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"usage error.consentRequired", "event pending-changed", "tray",
                                                 "error error.consentRequired dictation.keptForConsent"}));
    EXPECT_FALSE(kept());

    EXPECT_EQ(held_take_ids(*state), std::vector<std::string>{"1765000000000-1500"});
    const fs::path file = held() / (std::string("user-") + kAnn) / "1765000000000-1500.velto-audio";
    auto samples = core::dictation_held::open_take(held(), file, sealer, kAnn);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_EQ(*samples, (std::vector<float>{16383.0f / 32767.0f, -8191.0f / 32767.0f, 0.0f}));
}

TEST_F(TranscribeOrKeepTest, ATakeOfSomebodyNoLongerSignedInIsNeitherHeldNorKept) {
    serve("not_granted");
    sign_out();
    auto result = transcribe_or_keep(context(), take(1500));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error.signInFirst");
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"usage error.signInFirst", "hidden"}));

    // Consent missing, but another person signed in while the service was asked.
    ui.seen.clear();
    sign_in(kAnn);
    service.on("GET", test_support::kConsentPath, [this](const velto::test::RecordedRequest&) {
        (void)state->session->keep_session({"tok-ben", {kBen, std::nullopt, std::nullopt}},
                                           session::CheckGeneration::No, 0, std::nullopt);
        return velto::test::ScriptedResponse::json(200, R"({"state":"not_granted"})");
    });
    result = transcribe_or_keep(context(), take(1500, kAnn));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "error.consentRequired");
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"usage error.consentRequired", "hidden"}));
    EXPECT_FALSE(fs::exists(held()));
    EXPECT_FALSE(kept());
}

TEST_F(TranscribeOrKeepTest, AHeldTakeThatCannotBeWrittenIsKeptInMemory) {
    serve("not_granted");
    velto::test::write_text(held(), "a file where the folder should be");
    velto::test::LogCapture log;
    auto result = transcribe_or_keep(context(), take(1500));
    ASSERT_FALSE(result);
    EXPECT_TRUE(log.contains("take not written to the disk, kept in memory: "));
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->length_ms, 1500u);
    EXPECT_EQ(kept()->target_app, "notepad.exe");
    EXPECT_EQ(ui.seen.back(), "error error.consentRequired dictation.kept");
}

// Every failed take stays, sealed on disk with its application, however many fail after it.
TEST_F(TranscribeOrKeepTest, EveryFailedTakeIsKeptOnDisk) {
    core::base::Runtime runtime(1, 1);
    auto ctx = failing();
    ctx.runtime = &runtime;
    velto::test::LogCapture log;
    ASSERT_FALSE(transcribe_or_keep(ctx, take(5000)));
    ASSERT_FALSE(transcribe_or_keep(ctx, take(3000)));
    ASSERT_FALSE(transcribe_or_keep(ctx, take(5000)));
    EXPECT_EQ(ui.seen,
              (std::vector<std::string>{"crash velto-error:speech-engine", "usage error.speechEngine",
                                        "event pending-changed", "tray", "error error.speechEngine dictation.kept",
                                        "crash velto-error:speech-engine", "usage error.speechEngine",
                                        "event pending-changed", "tray", "error error.speechEngine dictation.kept",
                                        "crash velto-error:speech-engine", "usage error.speechEngine",
                                        "event pending-changed", "tray", "error error.speechEngine dictation.kept"}));
    const auto records = log.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& r) { return r.message == "take kept on this PC for another try"; }),
              3);
    EXPECT_FALSE(kept());
    EXPECT_EQ(held_take_ids(*state), std::vector<std::string>{});
    EXPECT_EQ(failed_take_ids(*state),
              (std::vector<std::string>{"1765000000000-3000", "1765000000000-5000", "1765000000001-5000"}));
    const auto takes = core::dictation_held::list_failed_takes(held(), kAnn);
    auto opened = core::dictation_held::open_failed_take(held(), takes[0].path, sealer, kAnn);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->target_app, "notepad.exe");
    EXPECT_EQ(opened->samples, (std::vector<float>{16383.0f / 32767.0f, -8191.0f / 32767.0f, 0.0f}));
}

// Only when the disk refuses the take is it kept in memory, the longer of one person's staying.
TEST_F(TranscribeOrKeepTest, TheLongerOfTheSamePersonsTakesIsKeptInMemoryWhenTheDiskRefuses) {
    velto::test::write_text(held(), "a file where the folder should be");
    auto ctx = failing();
    ASSERT_FALSE(transcribe_or_keep(ctx, take(5000)));
    EXPECT_EQ(ui.seen.back(), "error error.speechEngine dictation.kept");
    EXPECT_EQ(kept()->length_ms, 5000u);

    ui.seen.clear();
    velto::test::LogCapture log;
    ASSERT_FALSE(transcribe_or_keep(ctx, take(3000)));
    EXPECT_EQ(kept()->length_ms, 5000u);
    EXPECT_EQ(ui.seen.back(), "error error.speechEngine dictation.keptEarlier");
    EXPECT_EQ(ui.count("event pending-changed"), 1u);
    EXPECT_TRUE(log.contains("take not kept: an earlier, longer one is kept for another try"));

    ASSERT_FALSE(transcribe_or_keep(ctx, take(5000)));
    EXPECT_EQ(ui.seen.back(), "error error.speechEngine dictation.kept");
    EXPECT_EQ(kept()->samples, take(5000).samples);

    // Another person's kept take always gives way to the signed-in person's.
    state->kept_take.with([](std::optional<state::KeptTake>& k) {
        k = state::KeptTake{kBen, {0.9f}, std::nullopt, 60'000};
    });
    ASSERT_FALSE(transcribe_or_keep(ctx, take(100)));
    EXPECT_EQ(kept()->person_id, kAnn);
    EXPECT_EQ(kept()->length_ms, 100u);
}

TEST_F(TranscribeOrKeepTest, NothingIsKeptDuringASignOut) {
    state->sign_out_running = true;
    auto ctx = failing();
    ASSERT_FALSE(transcribe_or_keep(ctx, take(800)));
    EXPECT_FALSE(kept());
    EXPECT_FALSE(fs::exists(held()));
    EXPECT_EQ(ui.seen.back(), "hidden");
    EXPECT_EQ(ui.count("event"), 0u);
}

TEST_F(TranscribeOrKeepTest, ASuccessTellsNobody) {
    auto result = transcribe_or_keep(context(), take(800));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->text.empty());
    EXPECT_TRUE(ui.seen.empty());
    EXPECT_FALSE(kept());
}

}  // namespace
}  // namespace velto::app::dictation
