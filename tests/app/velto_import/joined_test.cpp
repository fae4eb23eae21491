// The joined upload of a paused recording: three takes that open and join go up as one recording
// and end alike; a take whose copy does not read is copied again while the others wait, a packet
// that does not join sends them one by one;
// a failure changes every take and keeps the group; the device part leaves out unfit names.
#include "app/velto_import/joined.h"

#include "app/velto_import/ledger.h"

#include "app/velto_import/rows.h"
#include "app/velto_import/rows_view.h"
#include "core/velto_import/ogg_opus.h"
#include "tests/app/velto_import/import_rig.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"

namespace velto::test::joined_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;
using S = vi::RowState;

std::string take_audio(std::size_t frames, std::size_t frame_bytes = 40) {
    std::string raw;
    for (std::size_t i = 0; i < frames; ++i) {
        std::string frame(frame_bytes, '\x01');
        frame[0] = '\x48';
        raw += frame;
    }
    auto ogg = vi::to_ogg_opus(raw);
    return ogg ? *ogg : raw;
}

class JoinedUpload : public ImportRig {
protected:
    JoinedUpload() {
        bind_recorder();
        for (int i = 0; i < 3; ++i)
            takes.push_back(queued_row("REC_20250314_09150" + std::to_string(i) + ".opus", i + 1));
        write_rows(takes);
        EXPECT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), folder() / "take-groups.json",
                                               {{{takes[0].name, takes[1].name, takes[2].name}, now}}));
    }
    void upload() {
        vim::upload_joined(app, *state, kAnn, "tok-1", takes, {}, std::string(kRecorder),
                           core::service::ImportChannel::RecorderBle);
    }
    std::vector<vi::TakeGroup> groups() const {
        auto read = vi::read_take_groups(core::store::real_file_ops(), folder() / "take-groups.json");
        return read ? *read : std::vector<vi::TakeGroup>{};
    }
    std::vector<vi::Row> takes;
};

TEST_F(JoinedUpload, ThreeTakesBecomeOneNoteAndEachMayLeaveTheRecorder) {
    for (std::size_t i = 0; i < takes.size(); ++i) keep_copy(takes[i], take_audio(60 + i));
    LogCapture log;
    upload();
    const auto made = road.recordings();
    ASSERT_EQ(made.size(), 1u);
    const auto body = nlohmann::json::parse(made[0].create_body);
    EXPECT_EQ(body["sourceDeviceFileIds"],
              nlohmann::json::array({"RECORD/" + takes[0].name, "RECORD/" + takes[1].name, "RECORD/" + takes[2].name}));
    EXPECT_EQ(body["sourceDeviceTakeCount"], 3);
    EXPECT_EQ(body["clientRecordingId"], *takes[0].take_key);
    for (const auto& t : takes) {
        EXPECT_EQ(row(t.id)->state, S::Saved);
        EXPECT_EQ(row(t.id)->recording_id, made[0].id);
        EXPECT_FALSE(has_copy(t));
    }
    EXPECT_TRUE(groups().empty());
    // The account is told each take's own bytes as the recorder gave them, and each take waits to
    // leave the recorder with them, as a recording of one take does.
    const auto leaving = waiting();
    ASSERT_EQ(leaving.size(), 3u);
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const auto bytes = recorder_bytes(take_audio(60 + i));
        EXPECT_EQ(leaving[i].name, takes[i].name);
        EXPECT_EQ(leaving[i].byte_size, bytes.size);
        EXPECT_EQ(leaving[i].sha256, bytes.sha256);
        EXPECT_EQ(body["sourceDeviceFiles"][i],
                  (nlohmann::json{
                      {"fileId", "RECORD/" + takes[i].name}, {"byteSize", bytes.size}, {"sha256", bytes.sha256}}));
        EXPECT_EQ(row(takes[i].id)->stays, std::nullopt);
    }
    EXPECT_TRUE(log.contains("velto import: a paused recording of 3 takes became one note"));
}

TEST_F(JoinedUpload, ATakeThatDoesNotReadIsCopiedAgainAndOneThatDoesNotJoinSendsThemOneByOne) {
    // The middle take's copy is missing: it is copied again, and the recording waits for it whole.
    keep_copy(takes[0], take_audio(10));
    keep_copy(takes[2], take_audio(10));
    LogCapture log;
    upload();
    EXPECT_TRUE(
        log.contains("velto import: a kept copy does not read whole on this PC: it is copied again from the velto"));
    EXPECT_EQ(road.recordings().size(), 0u);
    EXPECT_EQ(row(takes[0].id)->state, S::Queued);
    EXPECT_EQ(row(takes[1].id)->state, S::WaitsForVelto);
    EXPECT_EQ(row(takes[2].id)->state, S::Queued);
    EXPECT_EQ(groups().size(), 1u);
    EXPECT_EQ(vi::take_group_to_join(groups()[0], rows(), kAnn, now).kind, vi::JoinDecision::Kind::Wait);

    // A 41-byte packet does not join.
    write_rows(takes);
    for (const auto& t : takes) keep_copy(t, take_audio(10));
    keep_copy(takes[1], take_audio(10, 41));
    upload();
    EXPECT_TRUE(
        log.contains("velto import: the takes of a paused recording could not be joined; they go up one by one"));
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 3u);
}

// A take the person removed (its key in the ledger, no row) can never come: the account step joins
// the other takes at once rather than wait for it; one that could not be opened holds them back,
// and its group stays for when it is tried again.
TEST_F(JoinedUpload, ATakeThatCanNeverComeHoldsNothingBackAndOneThatCouldNotOpenDoes) {
    for (const auto& t : takes) keep_copy(t, take_audio(10));
    auto couldnt = takes;
    couldnt[1].state = S::CouldNotOpen;
    write_rows(couldnt);
    core::recorder::RecorderSwitches sw;
    sw.import = true;
    sw.import_upload = true;
    vim::account_step(app, *state, kAnn, sw);
    EXPECT_EQ(road.recordings().size(), 0u);
    EXPECT_EQ(groups().size(), 1u);

    write_rows({takes[0], takes[2]});
    ASSERT_TRUE(vim::add_ledger_keys(*state, kAnn, {vim::ledger_key_of(takes[1])}).has_value());
    vim::account_step(app, *state, kAnn, sw);
    ASSERT_EQ(road.recordings().size(), 1u);
    const auto body = nlohmann::json::parse(road.recordings()[0].create_body);
    EXPECT_EQ(body["sourceDeviceFileIds"],
              nlohmann::json::array({"RECORD/" + takes[0].name, "RECORD/" + takes[2].name}));
}

TEST_F(JoinedUpload, ATakeTheAccountIsNotToldOfSaysWhyItStaysOnTheRecorder) {
    takes[1] = queued_row("REC_20250314_091501&b.opus", 2);
    write_rows(takes);
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), folder() / "take-groups.json",
                                           {{{takes[0].name, takes[1].name, takes[2].name}, now}}));
    for (const auto& t : takes) keep_copy(t, take_audio(10));
    upload();
    ASSERT_EQ(road.recordings().size(), 1u);
    const auto leaving = waiting();
    ASSERT_EQ(leaving.size(), 2u);
    EXPECT_EQ(leaving[0].name, takes[0].name);
    EXPECT_EQ(leaving[1].name, takes[2].name);
    const auto kept_there = row(takes[1].id);
    ASSERT_TRUE(kept_there);
    EXPECT_EQ(kept_there->state, S::Saved);
    EXPECT_EQ(vim::row_view_json(*kept_there)["stays"], "notMatched");
    EXPECT_EQ(vim::row_view_json(*row(takes[0].id))["stays"], nullptr);
}

TEST_F(JoinedUpload, AFailureChangesEveryTakeAndKeepsTheGroup) {
    for (const auto& t : takes) keep_copy(t, take_audio(10));
    road.refuse_creation(402, R"({"error":"quota_exceeded"})");
    upload();
    for (const auto& t : takes) {
        EXPECT_EQ(row(t.id)->state, S::QuotaReached);
        EXPECT_TRUE(has_copy(t));
    }
    EXPECT_EQ(groups().size(), 1u);
    road.refuse_creation(200, R"({"id":"held","status":"ready","alreadyImported":true})");
    upload();
    EXPECT_TRUE(rows().empty());
    for (const auto& t : takes) EXPECT_FALSE(has_copy(t));
    EXPECT_TRUE(groups().empty());
}

TEST_F(JoinedUpload, TheGroupStaysUntilTheSavedTakesAreOnTheDisk) {
    for (const auto& t : takes) keep_copy(t, take_audio(10));
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    vim::set_import_file_ops(&faulty);
    {
        vim::RowsStep step(app, *state, kAnn);
        upload();
    }
    vim::set_import_file_ops(nullptr);
    // The takes still say queued: dropped now, the group would send them up again one by one.
    EXPECT_EQ(groups().size(), 1u);
    for (const auto& t : takes) {
        EXPECT_EQ(row(t.id)->state, S::Queued);
        EXPECT_TRUE(has_copy(t));
    }
    upload();
    EXPECT_TRUE(groups().empty());
    for (const auto& t : takes) EXPECT_EQ(row(t.id)->state, S::Saved);
}

TEST_F(JoinedUpload, TheDevicePartLeavesOutNamesThatCannotBeSent) {
    auto bad_first = takes;
    bad_first[0].dir = "MY RECORD";
    EXPECT_EQ(vim::joined_device_source(std::string(kRecorder), bad_first), std::nullopt);
    auto bad_further = takes;
    bad_further[1].name = "a&b.opus";
    const auto source = vim::joined_device_source(std::string(kRecorder), bad_further);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->furtherTakes.size(), 1u);
    EXPECT_EQ(source->furtherTakes[0].takeId, "RECORD/" + takes[2].name);
    EXPECT_EQ(vim::joined_device_source(std::nullopt, takes), std::nullopt);
}

}  // namespace
}  // namespace velto::test::joined_test
