/*
 * Takes a voice edit from the press to the finished rewrite against the rig's simulated editor,
 * microphone and service. The first two tests call begin directly, for refused presses and for
 * what an accepted one holds; the other two run edit_loop on its own thread and feed it shortcut
 * events through voice_edit_tx. Outcomes are read from the calls edit_ui recorded, the editor's
 * text and voice_edits_in_flight, which must be back at zero once a session is over.
 */
#include "app/voice_edit/edit_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/app/voice_edit/voice_edit_rig.h"

namespace velto::app::voice_edit {
namespace {

using shortcuts::ShortcutEvent;

class EditLoop : public test_support::VoiceEditRig {
protected:
    void set_voice_edit(bool on) {
        std::lock_guard lock(state->settings->lock);
        state->settings->record.voiceEdit = on;
    }
};

// Each case takes its obstacle away before the next one, so a single cause refuses each press. The
// sign-out stands last because nothing here signs the person in again.
TEST_F(EditLoop, APressIsRefusedWithItsMessage) {
    set_voice_edit(false);
    EXPECT_FALSE(begin(flow()).has_value());
    EXPECT_TRUE(edit_ui.all().empty()) << "voice edit off: nothing visible";
    set_voice_edit(true);

    voice_edit_running().store(true);
    EXPECT_FALSE(begin(flow()).has_value());
    voice_edit_running().store(false);
    EXPECT_TRUE(edit_ui.all().empty()) << "a run still works: nothing visible";

    // The hook is changed in a local copy, so later presses made with a fresh flow() see no
    // update.
    auto updating = flow();
    updating.update_installing = [] { return true; };
    EXPECT_FALSE(begin(updating).has_value());
    EXPECT_EQ(edit_ui.last(), "message update.installing");

    {
        // A dictation take holds the take lock on another thread.
        std::promise<void> held, done;
        std::thread dictation([&] {
            std::lock_guard busy(take_lock);
            held.set_value();
            done.get_future().wait();
        });
        // Without this wait begin could run before the other thread owns the lock, and the press
        // would not be refused as busy.
        held.get_future().wait();
        EXPECT_FALSE(begin(flow()).has_value());
        EXPECT_EQ(edit_ui.last(), "message voiceEdit.busy");
        done.set_value();
        dictation.join();
    }
    sign_out();
    EXPECT_FALSE(begin(flow()).has_value());
    EXPECT_EQ(edit_ui.all().back(), "home");
    EXPECT_EQ(edit_ui.all().end()[-2], "message error.signInFirst");
    EXPECT_EQ(mic->streams_built(), 0u) << "no microphone opened for a refused press";
    EXPECT_EQ(voice_edits_in_flight().load(), 0);
}

TEST_F(EditLoop, APressRecordsWhereTheResultGoesAndOpensTheMicrophone) {
    auto take = begin(flow());
    ASSERT_TRUE(take.has_value());
    EXPECT_EQ(take->target_window, editor);
    EXPECT_EQ(take->focus, desk.desktop.focused_window());
    EXPECT_TRUE(take->focus.known);
    EXPECT_EQ(take->person_id, test_support::kAnn);
    EXPECT_EQ(take->selection_read.get().selected_text, "call me tomorrow");
    EXPECT_EQ(mic->streams_playing(), 1u);
    EXPECT_EQ(voice_edits_in_flight().load(), 1);
    // Destroying the take is what lowers the count, so the edit counts as in flight for as long as
    // the caller keeps the take.
    take.reset();
    EXPECT_EQ(voice_edits_in_flight().load(), 0);
}

TEST_F(EditLoop, HoldSpeakReleaseRewritesTheSelection) {
    allow({.cloud = true, .cloud_answered = true});
    service.on("POST", "/v1/ask", test::ScriptedResponse::json(200, R"({"answer":"ring me tomorrow"})"));
    auto live = flow();
    // The test polls in real time, so the loop's timed steps must run on the real clock too.
    live.clock = &core::base::system_clock();
    std::thread loop([&] { edit_loop(live, *state->voice_edit_tx); });
    state->voice_edit_tx->send(ShortcutEvent::Pressed);
    // The indicator and the start cue come 150 ms after the microphone opened.
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return edit_ui.last() == "listening"; }));
    std::vector<float> speech(16'000, 0.3f);
    // The samples alternate between -0.3 and 0.3, which gives a steady level around a mean of
    // zero.
    for (std::size_t i = 0; i < speech.size(); i += 2) speech[i] = -0.3f;
    ASSERT_EQ(mic->push(std::span<const float>(speech)), 1u);
    state->voice_edit_tx->send(ShortcutEvent::Released);
    // The run ends with the done notice, and only then lets go of the session.
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return voice_edits_in_flight().load() == 0; },
                                                   std::chrono::seconds(60)))
        << testing::PrintToString(edit_ui.all()) << log->text();
    // Only the selected "call me tomorrow" is replaced; "please " was outside the selection and
    // stays.
    EXPECT_EQ(editor_text(), "please ring me tomorrow") << log->text();
    const auto seen = edit_ui.all();
    EXPECT_EQ(seen.back(), "notice voiceEdit.done");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "cue start"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "cue stop"), 1);
    // Closing the channel lets edit_loop return; without it the join would wait for a loop that
    // still expects events.
    state->voice_edit_tx->close();
    loop.join();
}

TEST_F(EditLoop, ASignOutWhileListeningDropsTheSession) {
    auto live = flow();
    live.clock = &core::base::system_clock();
    std::thread loop([&] { edit_loop(live, *state->voice_edit_tx); });
    state->voice_edit_tx->send(ShortcutEvent::HandsFree);  // no session: nothing
    state->voice_edit_tx->send(ShortcutEvent::Pressed);
    state->voice_edit_tx->send(ShortcutEvent::HandsFree);
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return edit_ui.last() == "listening hands-free"; }));
    // The session is known to be listening by now. An earlier sign-out could get the press refused
    // instead of dropping a live session.
    sign_out();
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return edit_ui.last() == "hidden"; }));
    EXPECT_TRUE(speech::test::AudioRig::eventually([&] { return voice_edits_in_flight().load() == 0; }));
    // The pill is hidden before the line is written.
    EXPECT_TRUE(speech::test::AudioRig::eventually(
        [&] { return log->text().find("voice edit dropped: the session ended") != std::string::npos; }));
    state->voice_edit_tx->close();
    loop.join();
    // Read after the join, when the loop thread can no longer change the editor.
    EXPECT_EQ(editor_text(), "please call me tomorrow");
}

}  // namespace
}  // namespace velto::app::voice_edit
