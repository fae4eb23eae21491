#include "app/meeting/delete_waiting.h"

#include <gtest/gtest.h>

#include "core/meeting/claims.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/removals.h"
#include "speech/meeting/finish.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting::delete_waiting_test {
namespace {

namespace fs = std::filesystem;
namespace cm = core::meeting;
using signin::test_support::kUserId;

constexpr const char* kOther = "9b2d1e0c-58a4-4c0b-9f7e-0d6a1b2c3d4e";

class DeleteWaitingTest : public test_support::MeetingRig {
protected:
    DeleteWaitingTest() {
        own = state->meetings_pending_folder / cm::owner_folder_name(kUserId);
        cm::reset_lists_for_tests();
        cm::reset_removals_for_tests();
    }
    ~DeleteWaitingTest() override { cm::reset_lists_for_tests(); }

    // A finished recording in the folder, owned as told (none: no ownerSub).
    void put(const fs::path& in, const std::string& id, std::optional<std::string> owner, bool removing = false) {
        test::write_text(in / (id + ".velto-audio"), "audio");
        cm::PendingMeeting r{.title = id, .client_recording_id = id, .owner_sub = std::move(owner)};
        r.removing = removing;
        ASSERT_TRUE(cm::write_record(r, in).has_value());
    }
    void hold(const std::string& id, std::optional<std::string> owner) {
        cm::PendingMeeting r{.title = id, .client_recording_id = id, .owner_sub = std::move(owner)};
        state->saving.with([&](auto& list) {
            list.push_back({r, speech::meeting::wrap_wav(std::string(100, '\x01'))});
        });
    }
    std::vector<std::string> held_ids() {
        std::vector<std::string> out;
        for (const auto& m : state->saving.copy()) out.push_back(m.record.client_recording_id);
        return out;
    }
    fs::path own;
};

TEST_F(DeleteWaitingTest, NobodySignedInChangesNothing) {
    put(own, "a", std::string(kUserId));
    hold("h", std::string(kUserId));
    delete_waiting(*state, ui);
    EXPECT_TRUE(fs::exists(own / "a.velto-audio"));
    EXPECT_EQ(held_ids().size(), 1u);
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(DeleteWaitingTest, ExactlyThePersonsRecordingsGo) {
    sign_in_directly();
    const fs::path theirs = state->meetings_pending_folder / cm::owner_folder_name(kOther);
    put(own, "mine", std::string(kUserId));
    put(own / cm::kFailedFolder, "failed", std::string(kUserId));
    put(own / cm::kTooShortFolder, "short", std::string(kUserId));
    put(own / cm::kTranscribedFolder, "written", std::string(kUserId));
    put(own / cm::kCantOpenFolder, "closed", std::string(kUserId));
    put(own, "foreign", std::string(kOther));
    put(own, "ownerless", std::nullopt);
    put(own, "going", std::string(kUserId), true);
    put(theirs, "theirs", std::string(kOther));
    test::write_text(own / "mine.resume", "{}");
    test::write_text(own / "mine.tail", "t");
    hold("held-mine", std::string(kUserId));
    hold("held-theirs", std::string(kOther));
    // Leftovers: gone when nothing of their recording is beside them.
    test::write_text(own / "abc.tail", "t");
    test::write_text(own / "abc.split-done", "");
    test::write_text(own / cm::kFailedFolder / "old.velto-audio.tail-pending", "t");
    test::write_text(own / "def.tail", "t");
    test::write_text(own / "def.json", "{}");
    std::vector<std::string> notes;

    test::LogCapture log;
    delete_waiting(*state, ui, [&](const std::string& id) { notes.push_back(id); });

    for (auto [in, id] : {std::pair{own, "mine"},
                          {own / cm::kFailedFolder, "failed"},
                          {own / cm::kTooShortFolder, "short"},
                          {own / cm::kTranscribedFolder, "written"}}) {
        EXPECT_FALSE(fs::exists(in / (std::string(id) + ".velto-audio"))) << id;
        EXPECT_FALSE(fs::exists(in / (std::string(id) + ".json"))) << id;
        EXPECT_TRUE(log.contains("meeting " + std::string(id) + " deleted by its owner")) << id;
    }
    EXPECT_FALSE(fs::exists(own / "mine.resume"));
    EXPECT_FALSE(fs::exists(own / "mine.tail"));
    for (auto path :
         {own / cm::kCantOpenFolder / "closed.velto-audio", own / "foreign.velto-audio", own / "ownerless.velto-audio",
          own / "going.velto-audio", theirs / "theirs.velto-audio", own / "def.tail"})
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(held_ids(), std::vector<std::string>{"held-theirs"});
    EXPECT_EQ(notes, (std::vector<std::string>{"held-mine", "mine", "failed", "short", "written"}));

    EXPECT_FALSE(fs::exists(own / "abc.tail"));
    EXPECT_FALSE(fs::exists(own / "abc.split-done"));
    EXPECT_FALSE(fs::exists(own / cm::kFailedFolder / "old.velto-audio.tail-pending"));
    std::size_t abc_lines = 0;
    for (const auto& r : log.records()) abc_lines += r.message == "meeting abc: what it left is deleted by its owner";
    EXPECT_EQ(abc_lines, 1u);

    EXPECT_FALSE(ui.saw("notify meeting.deleteWhileUploading"));
    EXPECT_TRUE(ui.saw("emit pending-changed"));
}

TEST_F(DeleteWaitingTest, WhatATryHoldsIsMarkedAndThePersonTold) {
    sign_in_directly();
    put(own, "uploading", std::string(kUserId));
    hold("held-uploading", std::string(kUserId));
    auto on_disk = cm::claim_recording("uploading");
    auto in_memory = cm::claim_recording("held-uploading");
    test::LogCapture log;
    delete_waiting(*state, ui);
    EXPECT_TRUE(fs::exists(own / "uploading.velto-audio"));
    EXPECT_TRUE(held_ids().empty());
    EXPECT_TRUE(cm::deleted_while_uploading("uploading"));
    EXPECT_TRUE(cm::deleted_while_uploading("held-uploading"));
    EXPECT_TRUE(log.contains("meeting uploading: deleted by its owner while a try had it; deleted when that try ends"));
    EXPECT_FALSE(log.contains("meeting held-uploading"));
    EXPECT_EQ(ui.count("notify meeting.deleteWhileUploading"), 1u);
}

}  // namespace
}  // namespace velto::app::meeting::delete_waiting_test
