/*
 * Checks how the record of a pending meeting is written and read as JSON, how it lies beside its
 * audio in the owner folder, and how a long recording is cut into parts. Reading has a strict
 * stage and a lenient one that saves what it can from odd input. An id ties the files together: it
 * starts their names and is also stored in the record. The folder tests write sealed audio with a
 * test key, then check what is listed or read back.
 */
#include "core/meeting/pending_meeting.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/meeting/split_part_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::meeting {
namespace {

namespace fs = std::filesystem;

PendingMeeting fresh(std::string id = "windows-1700000000000") {
    PendingMeeting r;
    r.title = "Weekly sync";
    r.client_recording_id = std::move(id);
    return r;
}

TEST(PendingMeetingRecord, WrittenFormAndStrictReading) {
    // Five fields are written even when unset, as null or 0; the others appear only once set, as
    // the full record below shows. The text is compared as a whole, so field order counts too.
    EXPECT_EQ(
        to_json(fresh()),
        R"({"title":"Weekly sync","clientRecordingId":"windows-1700000000000","language":null,"durationMs":0,"ownerSub":null})");
    PendingMeeting full = fresh();
    full.language = "de";
    full.duration_ms = 61'000;
    full.owner_sub = "auth0|ann";
    full.start_click_language = "en";
    full.start_click_at_ms = 1'700'000'000'000;
    full.start_click_clock_ahead_ms = -1500;
    full.removing = true;
    full.role_refused = true;
    full.backoff = Backoff{2, 1'700'000'600'000};
    full.workspace_id = "w1";
    const std::string json = to_json(full);
    EXPECT_EQ(
        json,
        R"({"title":"Weekly sync","clientRecordingId":"windows-1700000000000","language":"de","durationMs":61000,)"
        R"("ownerSub":"auth0|ann","startClickLanguage":"en","startClickAtMs":1700000000000,"startClickClockAheadMs":-1500,)"
        R"("removing":true,"roleRefused":true,"backoff":{"failures":2,"notBeforeMs":1700000600000},"workspaceId":"w1"})");
    EXPECT_EQ(parse(json), full);
    EXPECT_EQ(parse(" " + to_json(fresh()) + "\n"), fresh());
    // The array form gives the twelve fields by position, in the order of the full record above;
    // the fourth is the duration.
    EXPECT_EQ(parse(R"(["t","id",null,5,null,null,null,null,false,false,null,null])")->duration_ms, 5u);
}

TEST(PendingMeetingRecord, LenientSecondReading) {
    struct Case {
        const char* json;
        std::optional<PendingMeeting> expect;
    };
    PendingMeeting plain = fresh("a");
    plain.title = "t";
    PendingMeeting last_title = plain;
    last_title.title = "second";
    PendingMeeting with_language = plain;
    with_language.language = "fr";
    // The second reading does not carry a backoff over, even a complete one: language 5 sends the
    // record there, and its backoff of 1 and 2 is lost as well. A repeated title takes the last
    // value and unknown keys are skipped. Title and id do not suffice: a duration that is missing
    // or is a string makes the whole record unreadable, as does text after the closing brace.
    const std::vector<Case> cases = {
        {R"({"title":"t","clientRecordingId":"a","durationMs":0,"backoff":{"failures":1}})", plain},
        {R"({"title":"t","clientRecordingId":"a","durationMs":0,"language":5,"backoff":{"failures":1,"notBeforeMs":2}})",
         plain},
        {R"({"title":"t","clientRecordingId":"a","durationMs":0,"language":null})", plain},
        {R"({"title":"t","clientRecordingId":"a","durationMs":0,"language":"fr","extra":[1,{"x":2}]})", with_language},
        {R"({"title":"t","title":"second","clientRecordingId":"a","durationMs":0,"backoff":{"failures":1,"notBeforeMs":2}})",
         last_title},
        {R"({"title":"t","clientRecordingId":"a","durationMs":"0"})", std::nullopt},
        {R"({"title":"t","clientRecordingId":"a"})", std::nullopt},
        {R"({"title":"t","clientRecordingId":"a","durationMs":0} x)", std::nullopt},
        {"  ", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.json), c.expect) << c.json;
}

class MeetingFolderTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-meeting-folder"};
    fs::path folder = dir.path() / "meetings-pending" / owner_folder_name("auth0|ann");
    test::TestSealer sealer{dir.path() / "key"};
};

TEST_F(MeetingFolderTest, RecordsAreWrittenOnceAndReadForTheirIdOnly) {
    // The | is left out, an owner with nothing left becomes unknown, and the part after user- is
    // cut at 64 characters.
    EXPECT_EQ(owner_folder_name("auth0|ann"), "user-auth0ann");
    EXPECT_EQ(owner_folder_name("|"), "user-unknown");
    EXPECT_EQ(owner_folder_name(std::string(70, 'x')), "user-" + std::string(64, 'x'));

    // The folder is not there yet; write_record makes it.
    ASSERT_TRUE(write_record(fresh("m1"), folder));
    // An hour back, so that a second write would show in the file time. The time is read back
    // afterwards because a file system may round it.
    fs::last_write_time(folder / "m1.json", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = fs::last_write_time(folder / "m1.json");
    ASSERT_TRUE(write_record(fresh("m1"), folder));  // unchanged: not written
    EXPECT_EQ(fs::last_write_time(folder / "m1.json"), before);
    EXPECT_FALSE(fs::exists(folder / "m1.json.tmp"));
    EXPECT_EQ(read_record(folder, "m1"), fresh("m1"));

    fs::copy_file(folder / "m1.json", folder / "m2.json");
    EXPECT_EQ(read_record(folder, "m2"), std::nullopt);  // names another recording
    EXPECT_EQ(read_record(folder, "missing"), std::nullopt);
}

TEST_F(MeetingFolderTest, SavedRecordingsListFinishedAudioWithOrWithoutRecords) {
    fs::create_directories(folder);
    // A failed ASSERT in a lambda leaves only the lambda, so the test itself would go on.
    auto write_audio = [&](const std::string& name, std::size_t plain) {
        auto file = sealed_audio::File::open(folder / name, sealed_audio::File::Mode::CreateTruncate);
        ASSERT_TRUE(sealed_audio::write_file(std::move(*file), sealer, sealed_audio::meeting_audio_tag("x"),
                                             std::string(plain, '\1')));
    };
    // Nothing in this first group is listed: a has audio and a record but stands in removals.json,
    // b is only a partial, and c is only a split file.
    write_audio("a.velto-audio", 10);
    ASSERT_TRUE(write_record(fresh("a"), folder));
    write_audio("b.partial.velto-audio", 10);
    test::write_text(folder / "c.velto-audio.split", "x");
    test::write_text(folder / "removals.json", R"(["a"])");
    EXPECT_TRUE(saved_recordings(folder).empty());

    // Names apart from the lower-case ones above even where the file system ignores case.
    write_audio("Big.velto-audio", 3'200'000);
    write_audio("Aside.velto-audio", 10);
    PendingMeeting removing = fresh("Aside");
    removing.removing = true;
    ASSERT_TRUE(write_record(removing, folder));
    write_audio("Z.velto-audio", 10);
    write_audio("b.velto-audio", 10);
    test::write_text(folder / "b.json", R"({"title":"t","clientRecordingId":"b"})");  // no duration: unreadable
    const auto listed = saved_recordings(folder);
    // Aside is hidden by its removing mark. The rest come in byte order, so capitals stand before
    // b.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].client_recording_id, "Big");
    EXPECT_EQ(listed[0].title, "Big");
    // There is no record to read it from: 3,200,000 bytes of audio at 32 bytes a millisecond make
    // 100,000 ms.
    EXPECT_EQ(listed[0].duration_ms, 100'000u);
    EXPECT_EQ(listed[0].owner_sub, std::nullopt);
    EXPECT_EQ(listed[1].client_recording_id, "Z");
    EXPECT_EQ(listed[2].client_recording_id, "b");

    velto::test::LogCapture capture;
    ensure_record(folder, fresh("Z"));
    EXPECT_TRUE(capture.contains("meeting Z: its metadata reached the disk after all"));
    EXPECT_EQ(read_record(folder, "Z"), fresh("Z"));
    ensure_record(folder, fresh("nothing"));  // no audio: nothing written
    EXPECT_FALSE(fs::exists(folder / "nothing.json"));
}

TEST_F(MeetingFolderTest, SplitPartsCutTheRecordingAndCarryItsRecord) {
    fs::create_directories(folder);
    PendingMeeting source = fresh("long");
    source.owner_sub = "auth0|ann";
    source.language = "en";
    source.workspace_id = "w";
    source.backoff = Backoff{1, 2};
    const std::string label = sealed_audio::meeting_audio_tag("auth0|ann");
    std::string plain(300'000, '\0');
    // The values run from 1 to 200, so a stretch left as zeros could not pass for audio.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i % 200 + 1);
    std::vector<std::string> names;
    SplitPartWriter writer(plain.size(), 100'000, source, folder, sealer, label, names);
    EXPECT_EQ(writer.parts(), 3u);
    // The pieces do not line up with the cuts: the second covers 70,000 to 140,000, so 30,000
    // bytes of it end part 1 and 40,000 begin part 2.
    for (std::size_t at = 0; at < plain.size(); at += 70'000)
        ASSERT_TRUE(writer.write(std::string_view(plain).substr(at, 70'000)));
    ASSERT_TRUE(writer.write("beyond the end"));
    EXPECT_EQ(names, (std::vector<std::string>{"long-part1", "long-part2", "long-part3"}));  // no empty fourth part
    for (std::size_t n = 0; n < 3; ++n) {
        const fs::path audio = folder / (names[n] + ".velto-audio.split");
        // The writer is still alive and no closing call was made, so write() itself has to close
        // each part, the last one included.
        ASSERT_TRUE(sealed_audio::scan_path(audio)->closed_cleanly());
        auto wav = sealed_audio::read_wav(audio, sealer, label);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->image.substr(44), plain.substr(n * 100'000, 100'000));
        auto record = parse(test::read_text(folder / (names[n] + ".json.split")));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->title, "Weekly sync (" + std::to_string(n + 1) + "/3)");
        EXPECT_EQ(record->client_recording_id, names[n]);
        // 100,000 bytes at 32 bytes a millisecond.
        EXPECT_EQ(record->duration_ms, 3125u);
        EXPECT_EQ(record->owner_sub, "auth0|ann");
        EXPECT_EQ(record->workspace_id, "w");
        // The source has a backoff, but its parts start without one.
        EXPECT_EQ(record->backoff, std::nullopt);
    }
}

}  // namespace
}  // namespace velto::core::meeting
