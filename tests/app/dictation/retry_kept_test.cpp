#include "app/dictation/retry_kept.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/dictation/take_queries.h"
#include "core/dictation_held/held_takes.h"
#include "tests/app/dictation/flow_rig.h"
#include "tests/support/faulty_file_ops.h"

namespace velto::app::dictation {
namespace {

using speech::engine::SpeechError;
using test_support::kAnn;
using test_support::kBen;
using Seen = std::vector<std::string>;

class RetryKeptTest : public test_support::FlowRig {
protected:
    RetryKeptTest() { open_history(kAnn); }
    void keep(const std::string& person, std::uint64_t length_ms = 2'400) {
        state->kept_take.with([&](std::optional<state::KeptTake>& k) {
            k = state::KeptTake{person, voice(1'600), std::string("WINWORD.EXE"), length_ms};
        });
    }
    std::optional<state::KeptTake> kept() { return state->kept_take.copy(); }
    void answer(std::string text) {
        engine = velto::test::ScriptedEngine{speech::engine::Transcription{std::move(text), std::string("en"), {}}};
    }
};

TEST_F(RetryKeptTest, ATextGoesToHistoryAndTotalsButNeverIntoAnApplication) {
    keep(kAnn);
    retry_kept_take(flow);
    EXPECT_FALSE(kept());
    const auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Hello from this pc");
    EXPECT_EQ(items[0].duration_ms, 2'400u);
    EXPECT_EQ(items[0].target_app, "WINWORD.EXE");
    EXPECT_EQ(field(), "");
    EXPECT_EQ(shared_ui.seen(), (Seen{"transcribing", "event history-changed", "notice dictation.retried",
                                      "event pending-changed", "tray"}));
    EXPECT_TRUE(take_lock().try_lock());
    take_lock().unlock();
}

// Nothing kept, nobody signed in, or another account's take: nothing changes and nobody is told.
TEST_F(RetryKeptTest, WithoutATakeOfTheSignedInPersonNothingHappens) {
    retry_kept_take(flow);
    keep(kBen);
    retry_kept_take(flow);
    EXPECT_EQ(kept()->person_id, kBen);
    keep(kAnn);
    sign_out();
    retry_kept_take(flow);
    EXPECT_EQ(kept()->person_id, kAnn);
    EXPECT_TRUE(shared_ui.seen().empty());
    EXPECT_TRUE(history().empty());
}

// An answer without text is not heard, and the take stays for the try the text offers, in memory
// or on disk; the next try that hears it keeps its text.
TEST_F(RetryKeptTest, AnEmptyTextIsNotHeardAndTheTakeStaysForAnotherTry) {
    const auto held = core::dictation_held::held_folder(state->data_folder);
    for (const bool on_disk : {false, true}) {
        SCOPED_TRACE(on_disk ? "on disk" : "in memory");
        shared_ui.clear();
        const std::size_t before = history().size();
        answer("");
        if (on_disk)
            ASSERT_TRUE(
                core::dictation_held::write_failed_take(held, kAnn, voice(1'600), std::nullopt, 100, 2'400, sealer));
        else
            keep(kAnn);
        retry_kept_take(flow);
        EXPECT_EQ(history().size(), before);
        EXPECT_EQ(shared_ui.seen(),
                  (Seen{"transcribing", "error dictation.notHeard", "event pending-changed", "tray"}));
        EXPECT_EQ(kept().has_value(), !on_disk);
        EXPECT_EQ(failed_take_ids(*state), on_disk ? std::vector<std::string>{"100-2400"} : std::vector<std::string>{});

        answer("Hello from this pc");
        retry_kept_take(flow);
        EXPECT_FALSE(kept());
        EXPECT_TRUE(failed_take_ids(*state).empty());
        ASSERT_EQ(history().size(), before + 1);
        EXPECT_EQ(history()[0].duration_ms, 2'400u);
    }
}

// A second failure goes down the failure road of a fresh take: kept on disk for another try (where
// a further failure leaves it), or held for the person's consent when they have not agreed to it.
TEST_F(RetryKeptTest, ASecondFailureKeepsTheTakeAgain) {
    velto::test::ScriptedEngine broken{std::unexpected(SpeechError::engine("the model broke"))};
    flow.dictation.local_speech = &broken;
    keep(kAnn, 3'100);
    retry_kept_take(flow);
    EXPECT_FALSE(kept());
    const auto failed = failed_take_ids(*state);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].ends_with("-3100")) << failed[0];
    EXPECT_EQ(shared_ui.seen().back(), "tray");
    EXPECT_TRUE(shared_ui.has("error error.speechEngine dictation.kept"));

    shared_ui.clear();
    retry_kept_take(flow, failed[0]);
    EXPECT_EQ(failed_take_ids(*state), failed);
    EXPECT_EQ(shared_ui.seen(), (Seen{"transcribing", "crash velto-error:speech-engine", "usage error.speechEngine",
                                      "error error.speechEngine dictation.kept", "event pending-changed", "tray"}));

    shared_ui.clear();
    serve("not_granted");
    retry_kept_take(flow);
    EXPECT_TRUE(failed_take_ids(*state).empty());
    EXPECT_EQ(held_take_ids(*state), std::vector<std::string>{failed[0]});
    EXPECT_TRUE(shared_ui.has("error error.consentRequired dictation.keptForConsent"));
    EXPECT_EQ(shared_ui.seen().back(), "tray");
}

// Failed takes on disk: each one named is tried or discarded on its own, its application kept; the
// text lands in the history and the file goes. A name the person has no take of changes nothing.
TEST_F(RetryKeptTest, EachFailedTakeOnDiskIsTriedOrDiscardedOnItsOwn) {
    const auto held = core::dictation_held::held_folder(state->data_folder);
    auto first = core::dictation_held::write_failed_take(held, kAnn, voice(1'600), std::string("notepad.exe"), 100,
                                                         2'000, sealer);
    auto second = core::dictation_held::write_failed_take(held, kAnn, voice(800), std::nullopt, 200, 1'000, sealer);
    auto bens = core::dictation_held::write_failed_take(held, kBen, voice(800), std::nullopt, 300, 1'000, sealer);
    ASSERT_TRUE(first && second && bens);
    EXPECT_EQ(failed_take_ids(*state), (std::vector<std::string>{"100-2000", "200-1000"}));
    EXPECT_EQ(failed_takes_length(*state), 3'000u);

    for (const char* id : {"300-1000", "100-200", "x"}) {
        retry_kept_take(flow, id);
        EXPECT_FALSE(discard_kept_take(*state, id)) << id;
    }
    EXPECT_TRUE(shared_ui.seen().empty());

    retry_kept_take(flow, "100-2000");
    const auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].duration_ms, 2'000u);
    EXPECT_EQ(items[0].target_app, "notepad.exe");
    EXPECT_EQ(field(), "");
    EXPECT_EQ(failed_take_ids(*state), std::vector<std::string>{"200-1000"});
    EXPECT_TRUE(shared_ui.has("notice dictation.retried"));

    EXPECT_TRUE(discard_kept_take(*state, "200-1000"));
    EXPECT_TRUE(failed_take_ids(*state).empty());
    EXPECT_EQ(failed_takes_length(*state), std::nullopt);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(core::dictation_held::list_failed_takes(held, kBen).size(), 1u);
}

// A take on disk that does not open is told to the person, who asked for it, and set aside with its
// bytes: it is no longer listed, counted by the sign-out question or tried again, and the sign-out
// removes it with the rest.
TEST_F(RetryKeptTest, ATakeThatDoesNotOpenSaysSoAndIsSetAside) {
    const auto held = core::dictation_held::held_folder(state->data_folder);
    const auto folder = core::dictation_held::person_folder(held, kAnn);
    struct Case {
        std::string what;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 20); }},
        {"written over", [](const std::filesystem::path& p) { velto::test::write_text(p, std::string(400, 'z')); }},
        {"sealed for another person",
         [&](const std::filesystem::path& p) {
             auto bens =
                 core::dictation_held::write_failed_take(held, kBen, voice(800), std::nullopt, 900, 1'000, sealer);
             ASSERT_TRUE(bens);
             std::filesystem::rename(bens->path, p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto take = core::dictation_held::write_failed_take(held, kAnn, voice(1'600), std::nullopt, 100, 2'000, sealer);
        ASSERT_TRUE(take);
        c.damage(take->path);
        shared_ui.clear();
        retry_kept_take(flow, "100-2000");
        EXPECT_TRUE(shared_ui.has("error dictation.unreadable"));
        EXPECT_TRUE(history().empty());
        EXPECT_TRUE(failed_take_ids(*state).empty());
        EXPECT_EQ(failed_takes_length(*state), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(folder / "100-2000.retry-unreadable"));
        std::filesystem::remove(folder / "100-2000.retry-unreadable");
    }

    // The sign-out takes the set-aside ones with the rest.
    velto::test::write_text(folder / "7-700.retry-unreadable", "sealed bytes");
    core::dictation_held::remove_failed_takes(held, kAnn);
    EXPECT_FALSE(std::filesystem::exists(folder / "7-700.retry-unreadable"));
}

// A take whose text was kept but whose file could not be deleted is never tried again, neither by
// another Try again nor after a restart, and its file goes at the next try.
TEST_F(RetryKeptTest, ATakeReadButNotDeletedIsKeptOnceAndGoesLater) {
    const auto held = core::dictation_held::held_folder(state->data_folder);
    ASSERT_TRUE(core::dictation_held::write_failed_take(held, kAnn, voice(1'600), std::nullopt, 100, 2'000, sealer));
    velto::test::FaultyFileOps ops;
    flow.dictation.file_ops = &ops;
    ops.fail(velto::test::FaultyFileOps::Op::Remove, "100-2000");
    retry_kept_take(flow, "100-2000");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_TRUE(failed_take_ids(*state).empty());
    retry_kept_take(flow);
    retry_kept_take(flow, "100-2000");
    EXPECT_EQ(history().size(), 1u);

    ops.heal();
    retry_kept_take(flow);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_TRUE(core::dictation_held::list_failed_takes(held, kAnn).empty());
    EXPECT_TRUE(std::filesystem::is_empty(core::dictation_held::person_folder(held, kAnn)));
}

TEST_F(RetryKeptTest, ASignOutDuringTheTranscriptionDropsTheText) {
    engine.delay = std::chrono::milliseconds(400);
    keep(kAnn);
    std::thread retry([&] { retry_kept_take(flow); });
    ASSERT_TRUE(eventually([&] { return shared_ui.has("transcribing"); }));
    sign_out();
    retry.join();
    EXPECT_TRUE(history().empty());
    EXPECT_FALSE(kept());
    EXPECT_EQ(shared_ui.seen(), (Seen{"transcribing", "hidden", "event pending-changed", "tray"}));
}

// Two tries together run one after the other: the second finds the slot empty.
TEST_F(RetryKeptTest, TwoTriesTogetherKeepOneText) {
    engine.delay = std::chrono::milliseconds(200);
    keep(kAnn);
    std::thread first([&] { retry_kept_take(flow); });
    std::thread second([&] { retry_kept_take(flow); });
    first.join();
    second.join();
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(shared_ui.inner.count("transcribing"), 1u);
}

}  // namespace
}  // namespace velto::app::dictation
