/*
 * Tests finish_on_disk by recording short meetings under a temporary folder, then comparing the
 * files, the returned recording and the log with exact figures. A test builds a Rig, may break the
 * disk or the sealer along the way, and calls open, record and finish in that order, because the
 * writer exists only after open. Audio that cannot be stored comes back either as a WAV in the
 * result or through the callback that fills kept. The figures follow from 16,000 samples a second
 * at two bytes each, plus a 44-byte header for a WAV in memory.
 */
#include "speech/meeting/finish.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/breakable_sealer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::meeting {
namespace {

namespace fs = std::filesystem;
namespace sa = core::sealed_audio;

using test::BreakableSealer;

struct Kept {
    fs::path folder;
    core::meeting::PendingMeeting record;
    WavAudio audio;
};

// Member order matters: base is built from dir, and meeting from clock. The writer receives plain
// pointers to sealer and clock, so both are declared before it and destroyed after the rig lets go
// of it.
struct Rig {
    test::TempDir dir{"velto-finish"};
    BreakableSealer sealer;
    core::base::ManualClock clock;
    std::shared_ptr<PausableMeetingClock> meeting = std::make_shared<PausableMeetingClock>(clock.steady_now());
    fs::path base = dir / "meetings-pending";
    std::shared_ptr<core::audio::SharedCaptureBuffer> mic = std::make_shared<core::audio::SharedCaptureBuffer>();
    std::shared_ptr<MeetingWriter> writer;
    std::vector<Kept> kept;

    fs::path folder() const { return base / "user-ann"; }
    void open(WriteAt write = {}) {
        writer = MeetingWriter::open(folder(), "windows-1", "ann", mic, std::nullopt, meeting,
                                     WriterOptions{&sealer, std::move(write), &clock});
    }
    // `n` samples of the microphone, drained to the writer.
    void record(std::size_t n) {
        {
            // The inner scope gives up the buffer mutex before drain runs, so the lock is not held
            // across that call.
            std::lock_guard lk(mic->mu);
            mic->buffer.samples.insert(mic->buffer.samples.end(), n, 0.25f);
        }
        writer->drain(MeetingWriter::Final::No, 0, 0);
    }
    std::optional<FinishedRecording> finish() {
        core::meeting::PendingMeeting record;
        record.title = "Standup";
        record.client_recording_id = "windows-1";
        record.owner_sub = "ann";
        // The rig keeps its own reference to the writer, so a test can finish the same meeting
        // twice. The callback stores each recording handed to it in kept.
        return finish_on_disk(StoppingMeeting{record, "windows-1", writer, nullptr, nullptr}, base,
                              [this](const fs::path& f, const core::meeting::PendingMeeting& r, WavAudio a) {
                                  kept.push_back({f, r, std::move(a)});
                              });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir.path(), ec))
            out.push_back(e.path().lexically_relative(dir.path()).generic_string());
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list. The generic form keeps forward slashes on Windows too.
        std::ranges::sort(out);
        return out;
    }
    // The plain audio of a finished file, which must be closed cleanly.
    std::string plain_of(const fs::path& path) const {
        auto s = sa::scan_path(path);
        // An ASSERT macro cannot be used here, as it returns void from a function that returns a
        // string. The checks therefore record a failure and go on, and an unreadable file yields
        // an empty string.
        EXPECT_TRUE(s && s->closed_cleanly()) << path;
        auto wav = sa::read_wav(path, sealer, sa::meeting_audio_tag("ann"));
        EXPECT_TRUE(wav.has_value());
        return wav ? wav->image.substr(44) : std::string();
    }
};

TEST(FinishOnDisk, AFinishedMeetingIsOneCleanFileWithItsRecordAndASecondFinishTouchesNothing) {
    Rig rig;
    rig.open();
    rig.record(16'000);
    {
        std::lock_guard lk(rig.mic->mu);
        rig.mic->buffer.samples.insert(rig.mic->buffer.samples.end(), 3'200, 0.5f);  // drained by the finish
    }
    auto done = rig.finish();
    ASSERT_TRUE(done && done->on_disk());
    const auto file = rig.folder() / "windows-1.velto-audio";
    EXPECT_EQ(std::get<fs::path>(done->audio), file);
    // 16,000 drained samples and 3,200 still in the buffer make 19,200, which is 38,400 bytes or
    // 1,200 ms.
    EXPECT_EQ(done->plain_bytes, 38'400u);
    EXPECT_EQ(done->record.duration_ms, 1'200u);
    EXPECT_EQ(rig.plain_of(file).size(), 38'400u);
    EXPECT_EQ(core::meeting::read_record(rig.folder(), "windows-1"), done->record);
    EXPECT_TRUE(rig.kept.empty());
    const std::vector<std::string> files{"meetings-pending", "meetings-pending/user-ann",
                                         "meetings-pending/user-ann/windows-1.json",
                                         "meetings-pending/user-ann/windows-1.velto-audio"};
    EXPECT_EQ(rig.names(), files);  // no partial file, no lock file

    EXPECT_FALSE(rig.finish().has_value());
    EXPECT_EQ(rig.names(), files);
}

TEST(FinishOnDisk, ADiskRefusedThroughoutGivesTheWholeMeetingInMemory) {
    Rig rig;
    // An ordinary file takes the name of the base folder, so the meeting's folder cannot be
    // created beneath it. It has to exist before open.
    std::ofstream(rig.dir / "meetings-pending") << "not a folder";
    test::LogCapture log;
    rig.open();
    rig.record(8'000);
    auto done = rig.finish();
    ASSERT_TRUE(done && !done->on_disk());
    const auto& wav = *std::get<WavAudio>(done->audio);
    EXPECT_EQ(wav.size(), 44u + 16'000u);
    EXPECT_EQ(wav.substr(0, 44), sa::wav_header(16'000));
    EXPECT_EQ(done->plain_bytes, 16'000u);
    EXPECT_EQ(done->record.duration_ms, 500u);
    EXPECT_EQ(rig.names(), std::vector<std::string>{"meetings-pending"});
    EXPECT_TRUE(log.contains("meeting windows-1: the rest did not reach the disk"));
}

TEST(FinishOnDisk, SealingThatFailsToTheEndLeavesTheFirstPartOnDiskAndTheRestAsASecondRecording) {
    Rig rig;
    rig.open();
    rig.record(16'000);
    // The first second was drained while sealing worked; the 4,000 samples after this line cannot
    // be sealed, not even by the finish.
    rig.sealer.broken = true;
    rig.record(4'000);
    test::LogCapture log;
    auto done = rig.finish();
    ASSERT_TRUE(done && done->on_disk());
    // Only the part on disk is counted: 16,000 samples, 32,000 bytes. The other 4,000 samples
    // become the 250 ms recording in kept, whose length the log gives as 0 whole seconds.
    EXPECT_EQ(done->plain_bytes, 32'000u);
    EXPECT_EQ(done->record.title, "Standup (1/2)");
    EXPECT_EQ(done->record.duration_ms, 1'000u);
    // plain_of reads through this same sealer, so it is mended first.
    rig.sealer.broken = false;
    EXPECT_EQ(rig.plain_of(rig.folder() / "windows-1.velto-audio").size(), 32'000u);
    ASSERT_EQ(rig.kept.size(), 1u);
    EXPECT_EQ(rig.kept[0].folder, rig.folder());
    EXPECT_EQ(rig.kept[0].record.client_recording_id, "windows-1-rest");
    EXPECT_EQ(rig.kept[0].record.title, "Standup (2/2)");
    EXPECT_EQ(rig.kept[0].record.duration_ms, 250u);
    EXPECT_EQ(rig.kept[0].audio->size(), 44u + 8'000u);
    EXPECT_TRUE(log.contains("meeting windows-1: its last 0 s are not on disk; they go on in memory"));
}

// A write that fails once closes the file; what follows is held, and the finish writes it after all.
WriteAt failing_once(int& writes) {
    return [&writes](platform::File& f, std::uint64_t at, std::string_view bytes) {
        // The counter keeps rising past 3, so exactly one write is refused and later ones reach
        // the file.
        if (++writes == 3) return std::make_error_code(std::errc::no_space_on_device);
        return f.write_at(at, bytes);
    };
}

TEST(FinishOnDisk, ADiskThatCameBackTakesTheHeldAudioIntoTheSameFile) {
    Rig rig;
    int writes = 0;
    rig.open(failing_once(writes));
    rig.record(1'000);
    rig.record(2'000);
    // Confirms that the refused write has already happened, without which the finish would have no
    // held audio to put back.
    ASSERT_FALSE(rig.writer->has_file());
    auto done = rig.finish();
    ASSERT_TRUE(done && done->on_disk());
    EXPECT_EQ(done->plain_bytes, 6'000u);
    EXPECT_EQ(rig.plain_of(rig.folder() / "windows-1.velto-audio").size(), 6'000u);
    EXPECT_TRUE(rig.kept.empty());
    EXPECT_FALSE(fs::exists(rig.folder() / "windows-1.partial.velto-audio"));
}

TEST(FinishOnDisk, AFinalNameThatCannotBeTakenGivesTheWholeMeetingInMemoryAndKeepsThePartial) {
    Rig rig;
    int writes = 0;
    rig.open(failing_once(writes));
    rig.record(1'000);
    rig.record(2'000);
    // A folder with something in it cannot be replaced by a rename, so the final name stays taken
    // while the partial file remains writable.
    fs::create_directories(rig.folder() / "windows-1.velto-audio" / "in-the-way");
    auto done = rig.finish();
    ASSERT_TRUE(done && !done->on_disk());
    const auto& wav = *std::get<WavAudio>(done->audio);
    EXPECT_EQ(done->plain_bytes, 6'000u);
    ASSERT_EQ(wav.size(), 44u + 6'000u);
    EXPECT_EQ(wav.substr(0, 44), sa::wav_header(6'000));
    EXPECT_NE(wav.substr(44, 2), std::string(2, '\0'));  // the disk part was read back, not silence
    EXPECT_TRUE(fs::exists(rig.folder() / "windows-1.partial.velto-audio"));
}

}  // namespace
}  // namespace velto::speech::meeting
