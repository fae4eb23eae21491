/*
 * Drives a MeetingWriter by hand with a temporary folder, a sealer that can be broken, a write
 * function that can fail and a clock that moves only when told. Most tests push samples into a
 * shared capture buffer, drain the writer, then read the partial file back record by record or ask
 * how many bytes are still held in memory. A sample takes two bytes on disk, which explains the
 * expected sizes. The last tests cover the lock file, the level and the pausable clock on their
 * own.
 */
#include "speech/meeting/writer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/audio/pcm16.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/breakable_sealer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::meeting::writer_test {
namespace {

namespace sa = core::sealed_audio;

using test::BreakableSealer;

using Buffer = MeetingWriter::Buffer;

Buffer buffer_with(std::vector<float> samples, std::uint64_t drained = 0) {
    auto b = std::make_shared<core::audio::SharedCaptureBuffer>();
    b->buffer.samples = std::move(samples);
    b->buffer.drained = drained;
    return b;
}

void push(const Buffer& b, std::size_t n, float value) {
    std::lock_guard lk(b->mu);
    b->buffer.samples.insert(b->buffer.samples.end(), n, value);
}

// Members are built in the order they stand: folder needs dir, and the meeting clock starts at the
// manual clock's present time. The writer gets bare pointers to sealer and clock, so the rig has
// to outlive it.
struct Rig {
    test::TempDir dir{"velto-writer"};
    BreakableSealer sealer;
    core::base::ManualClock clock;
    std::shared_ptr<PausableMeetingClock> meeting = std::make_shared<PausableMeetingClock>(clock.steady_now());
    std::filesystem::path folder = dir / "user-ann";

    std::shared_ptr<MeetingWriter> open(Buffer first, std::optional<Buffer> second = std::nullopt, WriteAt write = {}) {
        return MeetingWriter::open(folder, "windows-1", "ann", std::move(first), std::move(second), meeting,
                                   WriterOptions{&sealer, std::move(write), &clock});
    }
    // The plain audio of the partial file's records, each opened under Ann's tag in its place in the
    // recording's file (and never under the tag alone); checks that the walk of the file sees whole
    // records only.
    std::string plain_on_disk(const MeetingWriter& w) const {
        auto file = sa::File::open(w.partial_path(), sa::File::Mode::Read);
        EXPECT_TRUE(file.has_value());
        auto scan = sa::scan(*file);
        EXPECT_TRUE(scan.has_value());
        EXPECT_EQ(scan->data_end, scan->file_length) << "a torn record at the end";
        std::string plain;
        // The first 8 bytes are the file's magic, so the walk starts behind them. Each record is
        // an 8-byte header, which gives the sealed and the plain length, followed by the sealed
        // bytes.
        std::uint64_t at = 8;
        for (std::uint64_t index = 0; at < scan->data_end; ++index) {
            auto head = sa::read_header(*file->read_at(at, 8));
            auto sealed = file->read_at(at + 8, head.sealed);
            const auto tag = sa::meeting_audio_tag("ann");
            EXPECT_FALSE(sa::open_record(sealer, tag, *sealed, head.plain).has_value()) << index;
            // The label ties a record to its owner, its recording and its index, so one that is
            // out of its place does not open here.
            auto opened = sa::open_record(sealer, sa::stream_label(tag, "windows-1", index), *sealed, head.plain);
            EXPECT_TRUE(opened.has_value()) << index;
            if (opened) plain += *opened;
            at += 8 + head.sealed;
        }
        return plain;
    }
};

TEST(MeetingWriter, WritesSealedRecordsUnderTheOwnersTagAndHoldsTheLock) {
    Rig rig;
    auto mic = buffer_with(std::vector<float>(3200, 0.5f));
    auto w = rig.open(mic);
    EXPECT_TRUE(w->holds_lock());
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "windows-1.recording.lock"));
    w->drain(MeetingWriter::Final::No, 0, 0);
    const auto plain = rig.plain_on_disk(*w);
    ASSERT_EQ(plain.size(), 6400u);
    EXPECT_EQ(core::audio::samples_of_pcm16(plain).front(), core::audio::from_pcm16(core::audio::to_pcm16(0.5f)));
    const auto reading = w->periodic_drain();
    EXPECT_TRUE(reading.first_heard);
    EXPECT_NEAR(reading.level, 1.0f, 1e-6f);  // 5 x 0.5, capped
    EXPECT_FALSE(reading.trouble);
}

TEST(MeetingWriter, AFolderThatCannotBeWrittenKeepsTheAudioInMemory) {
    Rig rig;
    // A plain file in the folder's place makes creating the folder fail, with no need for
    // permissions or a full disk.
    test::write_text(rig.folder, "a file where the folder should be");
    test::LogCapture log;
    auto w = rig.open(buffer_with(std::vector<float>(100, 0.1f)));
    EXPECT_FALSE(w->has_file());
    EXPECT_FALSE(w->holds_lock());
    EXPECT_TRUE(log.contains("meeting windows-1: cannot write to disk, keeping it in memory"));
    w->drain(MeetingWriter::Final::No, 0, 0);
    EXPECT_EQ(w->held_bytes(), 200u);
    EXPECT_TRUE(w->periodic_drain().trouble);
    EXPECT_FALSE(w->periodic_drain().trouble);  // read and cleared
}

TEST(MeetingWriter, SealingThatFailsForAWhileLeavesNoGap) {
    Rig rig;
    auto mic = buffer_with({});
    auto w = rig.open(mic);
    test::LogCapture log;
    push(mic, 100, 0.1f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    rig.sealer.broken = true;
    push(mic, 100, 0.2f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    push(mic, 100, 0.3f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    // Two drains of 100 samples could not be sealed: 2 x 100 x 2 bytes. The file itself still
    // works, so the writer keeps it, unlike after a failed write.
    EXPECT_EQ(w->held_bytes(), 400u);
    EXPECT_TRUE(w->has_file());
    rig.sealer.broken = false;
    push(mic, 100, 0.4f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    EXPECT_EQ(w->held_bytes(), 0u);
    const auto samples = core::audio::samples_of_pcm16(rig.plain_on_disk(*w));
    ASSERT_EQ(samples.size(), 400u);
    // Each push used its own value, so one sample from each hundred shows that the held audio went
    // out before the newer audio and in order.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(samples[i * 100], core::audio::from_pcm16(core::audio::to_pcm16(0.1f * float(i + 1))));
    std::size_t said = 0;
    for (const auto& r : log.records()) said += r.message.find("sealing failed") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

TEST(MeetingWriter, AWriteFailingHalfWayLeavesWholeRecordsAndKeepsTheRest) {
    Rig rig;
    int writes = 0;
    auto mic = buffer_with({});
    auto w = rig.open(mic, std::nullopt, [&](platform::File& f, std::uint64_t at, std::string_view bytes) {
        // Half the record really reaches the file before the error is returned, so the writer has
        // to take the torn end off again; plain_on_disk would otherwise report it.
        if (++writes == 3) {  // the magic, one good drain, then half a record and a failure
            (void)f.write_at(at, bytes.substr(0, bytes.size() / 2));
            return std::make_error_code(std::errc::no_space_on_device);
        }
        return f.write_at(at, bytes);
    });
    push(mic, 1000, 0.25f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    push(mic, 1000, 0.5f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    // The write function fails only once, yet the writer has given the file up: the 1000 samples
    // that failed and the 10 after them stay in memory, 2000 + 20 bytes.
    EXPECT_FALSE(w->has_file());
    EXPECT_EQ(rig.plain_on_disk(*w).size(), 2000u);
    EXPECT_EQ(w->held_bytes(), 2000u);
    push(mic, 10, 0.5f);
    w->drain(MeetingWriter::Final::No, 0, 0);
    EXPECT_EQ(w->held_bytes(), 2020u);
    EXPECT_TRUE(w->periodic_drain().trouble);
}

TEST(MeetingWriter, ASilentSourceIsFilledTwoSecondsBehindTheClock) {
    Rig rig;
    auto mic = buffer_with({});
    auto sound = buffer_with({});
    auto w = rig.open(mic, sound);
    rig.clock.advance(std::chrono::seconds(10));
    push(sound, 10 * 16000, 0.1f);  // the system sound delivered; the microphone stalled
    w->periodic_drain();
    // Both filled or taken up to 8 s; what the canceller holds back as look-ahead waits.
    const std::uint64_t written = w->plain_on_disk() / 2;
    EXPECT_LE(written, 8u * 16000);
    EXPECT_GT(written, 0u);
    // The microphone delivered nothing, so its timeline can only have come this far by being
    // filled: 10 s on the clock less 2 s, at 16,000 samples a second, is 128,000.
    std::lock_guard lk(mic->mu);
    EXPECT_EQ(mic->buffer.timeline(), 8u * 16000);
}

TEST(MeetingWriter, ASourceThatComesBackLinesUpWithTheRecording) {
    Rig rig;
    auto mic = buffer_with(std::vector<float>(100, 0.0f));
    auto w = rig.open(mic);
    w->drain(MeetingWriter::Final::No, 0, 0);
    ASSERT_EQ(w->plain_on_disk(), 200u);
    std::vector<float> back(100);
    // A ramp lets each sample tell its own position, and the silent microphone adds nothing to it,
    // so the file shows which samples were kept.
    for (std::size_t i = 0; i < back.size(); ++i) back[i] = float(i) / 1000.0f;
    ASSERT_TRUE(w->attach_second(buffer_with(back), SourceIndex::SystemSound, 40));
    EXPECT_FALSE(w->attach_second(buffer_with({}), SourceIndex::SystemSound, 40));
    push(mic, 40, 0.0f);
    // Both sources now have 40 samples left, and the final drain holds none of them back: 100 + 40
    // = 140.
    w->drain(MeetingWriter::Final::Yes, 0, 0);
    const auto samples = core::audio::samples_of_pcm16(rig.plain_on_disk(*w));
    ASSERT_EQ(samples.size(), 140u);
    // The first 60 samples of the new source are dropped: sample 100 of the file is its sample 60.
    EXPECT_NEAR(samples[100], 0.060f, 1e-4f);
}

TEST(MeetingWriter, NothingIsDrainedAfterTheFinalDrain) {
    Rig rig;
    auto mic = buffer_with(std::vector<float>(10, 0.1f));
    auto w = rig.open(mic);
    w->drain(MeetingWriter::Final::Yes, 0, 0);
    push(mic, 10, 0.1f);
    w->drain(MeetingWriter::Final::No, 1000, 0);
    w->periodic_drain();
    EXPECT_EQ(w->plain_on_disk(), 20u);
    EXPECT_TRUE(w->finished());
}

TEST(MeetingLockFile, ASecondTakerFindsItHeldWithoutALogAndTheFileGoesOnRelease) {
    test::TempDir dir;
    auto first = take_lock_file(dir.path(), "m", kRecordingLockSuffix);
    ASSERT_EQ(first.kind, LockOutcome::Kind::Locked);
    test::LogCapture log;
    EXPECT_EQ(take_lock_file(dir.path(), "m", kRecordingLockSuffix).kind, LockOutcome::Kind::HeldElsewhere);
    EXPECT_TRUE(log.records().empty());
    first.lock->release();
    EXPECT_FALSE(std::filesystem::exists(dir / "m.recording.lock"));
    EXPECT_EQ(take_lock_file(dir.path(), "m", kRecordingLockSuffix).kind, LockOutcome::Kind::Locked);
}

TEST(MeetingLevel, BlocksOfAHundredMillisecondsAndTheLoudestCounts) {
    // Two blocks of 1600 samples, the first silent. The level is five times that of the louder
    // block, 5 x 0.1 = 0.5; averaging over both would give less. The NaN put into the silent block
    // must not spoil the result.
    std::vector<float> s(3200, 0.0f);
    std::fill(s.begin() + 1600, s.end(), 0.1f);
    EXPECT_NEAR(peak_block_level(s), 0.5f, 1e-5f);
    s[0] = std::nanf("");
    EXPECT_NEAR(peak_block_level(s), 0.5f, 1e-5f);
}

TEST(MeetingClock, PauseAndResumeAnswerWhetherTheyChangedIt) {
    core::base::ManualClock clock;
    const auto t0 = clock.steady_now();
    PausableMeetingClock c(t0);
    using std::chrono::seconds;
    EXPECT_TRUE(c.pause(t0 + seconds(10)));
    EXPECT_FALSE(c.pause(t0 + seconds(12)));
    EXPECT_EQ(c.elapsed_ms(t0 + seconds(20)), 10'000u);
    EXPECT_TRUE(c.resume(t0 + seconds(25)));
    EXPECT_FALSE(c.resume(t0 + seconds(26)));
    // Paused from 10 s to 25 s, so 40 s on the clock less 15 s.
    EXPECT_EQ(c.elapsed_ms(t0 + seconds(40)), 25'000u);
    // The pauses now add up to 115 s, more than the 40 s that passed; the unsigned result has to
    // stop at zero and not wrap round.
    c.add_paused(seconds(100));
    EXPECT_EQ(c.elapsed_ms(t0 + seconds(40)), 0u);  // saturates
}

}  // namespace
}  // namespace velto::speech::meeting::writer_test
