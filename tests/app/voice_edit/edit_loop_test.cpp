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

TEST_F(EditLoop, APressIsRefusedWithItsMessage) {
    set_voice_edit(false);
    EXPECT_FALSE(begin(flow()).has_value());
    EXPECT_TRUE(edit_ui.all().empty()) << "voice edit off: nothing visible";
    set_voice_edit(true);

    voice_edit_running().store(true);
    EXPECT_FALSE(begin(flow()).has_value());
    voice_edit_running().store(false);
    EXPECT_TRUE(edit_ui.all().empty()) << "a run still works: nothing visible";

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
    take.reset();
    EXPECT_EQ(voice_edits_in_flight().load(), 0);
}

TEST_F(EditLoop, ASignOutWhileListeningDropsTheSession) {
    auto live = flow();
    live.clock = &core::base::system_clock();
    std::thread loop([&] { edit_loop(live, *state->voice_edit_tx); });
    state->voice_edit_tx->send(ShortcutEvent::HandsFree);  // no session: nothing
    state->voice_edit_tx->send(ShortcutEvent::Pressed);
    state->voice_edit_tx->send(ShortcutEvent::HandsFree);
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return edit_ui.last() == "listening hands-free"; }));
    sign_out();
    ASSERT_TRUE(speech::test::AudioRig::eventually([&] { return edit_ui.last() == "hidden"; }));
    EXPECT_TRUE(speech::test::AudioRig::eventually([&] { return voice_edits_in_flight().load() == 0; }));
    EXPECT_NE(log->text().find("voice edit dropped: the session ended"), std::string::npos);
    state->voice_edit_tx->close();
    loop.join();
    EXPECT_EQ(editor_text(), "please call me tomorrow");
}

}  // namespace
}  // namespace velto::app::voice_edit
