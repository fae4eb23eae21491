#include "core/sealed_audio/sealed_audio.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::sealed_audio::sealed_audio_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Plain audio whose bytes tell their position, so that a read shows what landed where.
std::string audio(std::size_t n, std::uint8_t seed = 1) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + seed) % 251 + 1);
    return out;
}

std::string u32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

class SealedAudioTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-sealed-audio"};
    test::TestSealer sealer{dir.path() / "key"};
    const std::string label = meeting_audio_tag("auth0|ann");
    fs::path path = dir.path() / "r.velto-audio";

    void write_whole(std::string_view plain, const fs::path& to) {
        auto file = File::open(to, File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        auto done = write_file(std::move(*file), sealer, label, plain);
        ASSERT_TRUE(done) << done.error().text;
    }
    // One record as bytes, sealed under `with` (the store's label unless given).
    std::string record(std::string_view plain, std::optional<std::string> with = std::nullopt) {
        return *seal_records(sealer, with.value_or(label), plain);
    }
    SealedAudioScan scanned() { return *scan_path(path); }
};

TEST_F(SealedAudioTest, LabelAndRecordSizes) {
    EXPECT_EQ(meeting_audio_tag("ab"), "velto-fjord-cinder-22\0ab"s);
    EXPECT_EQ(meeting_audio_tag("").size(), 22u);
    for (std::size_t n : {std::size_t{65'536}, std::size_t{65'537}}) {
        write_whole(audio(n), path);
        const auto s = scanned();
        EXPECT_EQ(s.records, n == 65'536 ? 1u : 2u);
        EXPECT_EQ(s.plain_bytes, n);
        EXPECT_TRUE(s.closed_cleanly());
        EXPECT_EQ(test::read_text(path).substr(0, 8), "veltoA1\n");
        EXPECT_EQ(test::read_text(path).substr(s.file_length - 8), kEndMark);
    }
}

TEST_F(SealedAudioTest, RoundTripToWav) {
    const std::string plain = audio(200'001);
    write_whole(plain, path);
    auto wav = read_wav(path, sealer, label);
    ASSERT_TRUE(wav) << wav.error().text;
    EXPECT_EQ(wav->image.size(), 44u + 200'000u);  // cut to whole samples
    EXPECT_EQ(wav->image.substr(44), plain.substr(0, 200'000));
    EXPECT_EQ(wav->image.substr(0, 44), wav_header(200'000));
    EXPECT_EQ(wav->plain_total, 200'001u);
    EXPECT_EQ(wav->failed_records, 0u);
    // The header: RIFF size, format, rate, byte rate, block align, bits, data size.
    const std::string h = wav_header(200'000);
    EXPECT_EQ(h.substr(0, 4) + h.substr(8, 8) + h.substr(36, 4), "RIFFWAVEfmt data");
    EXPECT_EQ(h.substr(4, 4), u32(200'036));
    EXPECT_EQ(h.substr(24, 4), u32(16'000));
    EXPECT_EQ(h.substr(28, 4), u32(32'000));
    EXPECT_EQ(wav_header(5'000'000'000).substr(40, 4), u32(0xFFFFFFDB));
    EXPECT_EQ(wav_header(5'000'000'000).substr(4, 4), u32(0xFFFFFFFF));

    // Magic and end mark only: closed, empty.
    test::write_text(path, "veltoA1\n"s + std::string(kEndMark));
    const auto empty = scanned();
    EXPECT_TRUE(empty.closed_cleanly());
    EXPECT_EQ(empty.records, 0u);
    EXPECT_EQ(empty.data_end, 16u);
    // A meeting of no records lost them: damaged, not an empty take.
    for (const std::string& bytes : {"veltoA1\n"s + std::string(kEndMark), "veltoA1\n"s}) {
        test::write_text(path, bytes);
        const auto none = read_wav(path, sealer, label);
        ASSERT_FALSE(none) << bytes.size();
        EXPECT_EQ(none.error().kind, AudioError::Kind::InvalidData);
        EXPECT_EQ(none.error().text, "the audio is damaged: it holds no records");
    }
}

TEST_F(SealedAudioTest, WalkStopsAtTheFirstHeaderItCannotTrust) {
    const std::string good = record(audio(100));
    const std::string body = "veltoA1\n" + good;
    struct Case {
        const char* name;
        std::string tail;
        bool end_mark;
    };
    const std::vector<Case> cases = {
        {"plain 0", u32(0) + u32(10) + std::string(10, 'x'), false},
        {"plain 65537", u32(65'537) + u32(10) + std::string(10, 'x'), false},
        {"sealed 0", u32(10) + u32(0) + "x", false},
        {"sealed 131073", u32(10) + u32(131'073) + std::string(131'073, 'x'), false},
        {"sealed beyond the end", u32(10) + u32(50) + std::string(49, 'x'), false},
        {"cut in a header", std::string(kEndMark.substr(0, 5)), false},
        {"cut in a record", good.substr(0, good.size() - 1), false},
        {"end mark, then more", std::string(kEndMark) + good, true},
    };
    for (const auto& c : cases) {
        test::write_text(path, body + c.tail);
        const auto s = scanned();
        EXPECT_EQ(s.records, 1u) << c.name;
        EXPECT_EQ(s.last_record, 8u) << c.name;
        EXPECT_EQ(s.plain_bytes, 100u) << c.name;
        EXPECT_EQ(s.has_end_mark, c.end_mark) << c.name;
        EXPECT_EQ(s.data_end, body.size() + (c.end_mark ? 8 : 0)) << c.name;
        EXPECT_FALSE(s.closed_cleanly()) << c.name;
    }
    test::write_text(path, "veltoA1");
    EXPECT_EQ(scanned().data_end, 0u);
    EXPECT_FALSE(scanned().has_magic);

    test::write_text(path, "RIFF1234" + good);
    EXPECT_EQ(scanned().records, 1u);
    EXPECT_FALSE(scanned().has_magic);
    EXPECT_EQ(read_wav(path, sealer, label).error().text, "not sealed audio");
}

TEST_F(SealedAudioTest, SilenceStandsInForRecordsThatDoNotOpen) {
    const std::string foreign = meeting_audio_tag("auth0|bob");
    const std::string a = audio(1000, 1), b = audio(500, 2), c = audio(300, 3), d = audio(200, 4), e = audio(100, 5);
    test::write_text(path, "veltoA1\n" + record(a, foreign) + record(b, foreign) + record(c) + record(d, foreign) +
                               record(e) + std::string(kEndMark));
    velto::test::LogCapture capture;
    auto wav = read_wav(path, sealer, label);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->image.substr(44), std::string(1500, '\0') + c + std::string(200, '\0') + e);
    EXPECT_EQ(wav->failed_records, 3u);
    EXPECT_EQ(wav->silence_bytes, 1700u);
    EXPECT_EQ(wav->plain_total, 2100u);
    EXPECT_TRUE(capture.contains("sealed audio: record 0 of 5 does not open ("));
    EXPECT_TRUE(capture.contains("); 1000 bytes of silence stand in for it"));

    // A record that opens to fewer bytes than its header says.
    const std::string short_sealed = *sealer.seal(audio(65'534), label);
    test::write_text(path, "veltoA1\n" + u32(65'536) + u32(static_cast<std::uint32_t>(short_sealed.size())) +
                               short_sealed + record(e));
    auto bad_length = read_wav(path, sealer, label);
    ASSERT_TRUE(bad_length);
    EXPECT_EQ(bad_length->image.substr(44), std::string(65'536, '\0') + e);
    EXPECT_EQ(open_record(sealer, label, short_sealed, 65'536).error(), "65534 bytes where its header says 65536");

    // Nothing opens: the first failure, no image of silence only.
    test::write_text(path, "veltoA1\n" + record(a, foreign) + record(b, foreign));
    auto none = read_wav(path, sealer, label);
    ASSERT_FALSE(none);
    const std::string refusal = sealer.open(*sealer.seal(a, foreign), label).error();
    EXPECT_NE(none.error().text.find(refusal), std::string::npos) << none.error().text;
}

TEST_F(SealedAudioTest, WriterFlushesWholeRecordsAndSilenceComesInPieces) {
    auto file = File::open(path, File::Mode::CreateTruncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_at(0, kMagic));
    SealedAudioWriter writer(std::move(*file), sealer, label);
    std::string zeros;
    std::vector<std::size_t> pieces;
    auto sink = [&](std::string_view piece) -> std::expected<void, AudioError> {
        pieces.push_back(piece.size());
        return writer.write(piece);
    };
    ASSERT_TRUE(write_silence(sink, zeros, 150'000));
    EXPECT_EQ(pieces, (std::vector<std::size_t>{65'536, 65'536, 18'928}));
    EXPECT_TRUE(write_silence(sink, zeros, 0));
    EXPECT_EQ(scanned().records, 2u);  // the rest waits in the buffer
    auto done = std::move(writer).finish();
    ASSERT_TRUE(done);
    EXPECT_EQ(scanned().records, 3u);
    EXPECT_TRUE(scanned().closed_cleanly());

    // A sealing failure writes nothing.
    auto other = File::open(dir / "k.velto-audio", File::Mode::CreateTruncate);
    auto failed = write_file(std::move(*other), platform::keyless_sealer(), label, audio(10));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "no owner is known, so there is no key");
    EXPECT_EQ(test::read_text(dir / "k.velto-audio"), "veltoA1\n");
}

// A file written whole binds each record to its file and place: a take read back must be the take
// written, every record where it was put, or it is refused as damaged, never read as another take.
TEST_F(SealedAudioTest, RecordsOfAWholeFileAreBoundToTheirFileAndPlace) {
    const std::string plain = audio(3 * 65'536 - 100);
    auto write_bound = [&](const fs::path& to, std::string_view key, std::string_view bytes) {
        auto file = File::open(to, File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_whole_file(std::move(*file), sealer, label, key, bytes));
    };
    write_bound(path, "100-5", plain);
    const auto read = read_whole_wav(path, sealer, label, "100-5");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->image.substr(44), plain);
    EXPECT_EQ(scanned().records, 3u);
    // The records do not open as plain records of the label: a reader without the place cannot use them.
    EXPECT_FALSE(read_wav(path, sealer, label));

    // The whole file as bytes, and its three records.
    const std::string bytes = test::read_text(path);
    std::vector<std::string> records;
    for (std::size_t at = 8; records.size() < 3;) {
        const std::size_t length = 8 + static_cast<unsigned char>(bytes[at + 4]) +
                                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 5])) << 8) +
                                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 6])) << 16);
        records.push_back(bytes.substr(at, length));
        at += length;
    }
    write_bound(dir.path() / "other", "200-5", audio(3 * 65'536 - 100, 9));
    const std::string other = test::read_text(dir.path() / "other");
    const std::string foreign = other.substr(8, records[0].size());

    const std::string magic(kMagic), end(kEndMark);
    const std::pair<const char*, std::string> attacks[] = {
        {"swapped", magic + records[1] + records[0] + records[2] + end},
        {"repeated", magic + records[0] + records[0] + records[1] + records[2] + end},
        {"dropped", magic + records[0] + records[2] + end},
        {"last dropped, end mark moved up", magic + records[0] + records[1] + end},
        {"foreign", magic + foreign + records[1] + records[2] + end},
        {"foreign after the first", magic + records[0] + foreign + records[2] + end},
        {"cut inside a record", bytes.substr(0, bytes.size() - 1000)},
        {"cut after a record", magic + records[0] + records[1]},
        {"end mark lost", bytes.substr(0, bytes.size() - 8)},
        {"bytes after the end mark", bytes + "x"},
        {"no records", magic + end},
    };
    for (const auto& [what, spliced] : attacks) {
        test::write_text(path, spliced);
        const auto refused = read_whole_wav(path, sealer, label, "100-5");
        ASSERT_FALSE(refused) << what;
        EXPECT_EQ(refused.error().kind, AudioError::Kind::InvalidData) << what;
        EXPECT_TRUE(refused.error().text.starts_with("the audio is damaged: ")) << what << ": " << refused.error().text;
    }
    // The same file under another name is not that file.
    test::write_text(path, bytes);
    EXPECT_FALSE(read_whole_wav(path, sealer, label, "100-6"));
}

// The records of a file split at their headers.
std::vector<std::string> records_of(const std::string& bytes, std::size_t count) {
    std::vector<std::string> records;
    for (std::size_t at = 8; records.size() < count;) {
        const std::size_t length = 8 + static_cast<unsigned char>(bytes[at + 4]) +
                                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 5])) << 8) +
                                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 6])) << 16);
        records.push_back(bytes.substr(at, length));
        at += length;
    }
    return records;
}

// A file of records under the plain label alone (a meeting's file written before records were
// bound) is not a held take, and neither is a meeting's file of bound records: neither opens as one.
TEST_F(SealedAudioTest, FilesOfOtherKindsDoNotOpenAsHeldTakes) {
    const std::string plain = audio(2 * 65'536);
    write_whole(plain, path);
    const auto unbound = read_whole_wav(path, sealer, label, "100-5");
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error().kind, AudioError::Kind::InvalidData);
    EXPECT_TRUE(unbound.error().text.starts_with("the audio is damaged: record 0 of 2")) << unbound.error().text;

    auto file = File::open(path, File::Mode::CreateTruncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_file(std::move(*file), sealer, RecordPlaces::bound(label, stream_key(path)), plain));
    EXPECT_FALSE(read_whole_wav(path, sealer, label, stream_key(path)));
    // Both read as the meeting files they are.
    const auto meeting = read_wav(path, sealer, label);
    ASSERT_TRUE(meeting) << meeting.error().text;
    EXPECT_EQ(meeting->image.substr(44), plain);
}

// The records of a meeting's file are bound to the file and to their places: out of place, a record
// reads as a damaged one (silence in its stead, counted), so a file put together from records never
// reads as if whole. Files written before records were bound read as they did.
TEST_F(SealedAudioTest, RecordsOfAMeetingFileAreBoundToTheirFileAndPlace) {
    path = dir.path() / "rec-1.velto-audio";
    auto write_meeting = [&](const fs::path& to, std::string_view bytes) {
        auto file = File::open(to, File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_file(std::move(*file), sealer, RecordPlaces::bound(label, stream_key(to)), bytes));
    };
    EXPECT_EQ(stream_key(dir.path() / "rec-1.partial.velto-audio"), "rec-1");
    EXPECT_EQ(stream_key(dir.path() / "rec-1-part2.velto-audio.split"), "rec-1-part2");

    const std::string plain = audio(3 * 65'536 - 100);
    write_meeting(path, plain);
    const auto whole = read_wav(path, sealer, label);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->image.substr(44), plain);
    EXPECT_EQ(whole->failed_records, 0u);
    // Its records do not open under the plain label.
    EXPECT_FALSE(read_whole_wav(path, sealer, label, "rec-1"));

    const std::string bytes = test::read_text(path);
    const auto records = records_of(bytes, 3);
    write_meeting(dir.path() / "rec-2.velto-audio", audio(3 * 65'536 - 100, 9));
    const std::string foreign = test::read_text(dir.path() / "rec-2.velto-audio").substr(8, records[0].size());
    const std::string magic(kMagic), end(kEndMark);
    // A record out of its place is silence; the records behind it are read in theirs.
    const std::string silence(65'536, '\0');
    const std::string first = plain.substr(0, 65'536), second = plain.substr(65'536, 65'536),
                      last = plain.substr(2 * 65'536);
    const struct {
        const char* what;
        std::string spliced;
        std::uint64_t failed;
        std::string image;
    } attacks[] = {
        {"swapped", magic + records[1] + records[0] + records[2] + end, 2, silence + second + last},
        {"repeated", magic + records[0] + records[0] + records[1] + records[2] + end, 1, plain},
        {"dropped", magic + records[0] + records[2] + end, 1, first + silence + last},
        {"foreign", magic + foreign + records[1] + records[2] + end, 1, silence + second + last},
        {"foreign after the first", magic + records[0] + foreign + records[2] + end, 1, first + silence + last},
    };
    for (const auto& attack : attacks) {
        test::write_text(path, attack.spliced);
        const auto read = read_wav(path, sealer, label);
        ASSERT_TRUE(read) << attack.what << ": " << read.error().text;
        EXPECT_EQ(read->failed_records, attack.failed) << attack.what;
        EXPECT_TRUE(read->image.substr(44) == attack.image) << attack.what;
    }
    // The same file under another name: none of its records opens there.
    test::write_text(dir.path() / "rec-3.velto-audio", bytes);
    EXPECT_FALSE(read_wav(dir.path() / "rec-3.velto-audio", sealer, label));

    // Written before records were bound: read as it was, a record that does not open read as silence.
    write_whole(plain, path);
    const auto old = read_wav(path, sealer, label);
    ASSERT_TRUE(old) << old.error().text;
    EXPECT_EQ(old->image.substr(44), plain);
    EXPECT_EQ(old->failed_records, 0u);
    const auto old_records = records_of(test::read_text(path), 3);
    test::write_text(path, magic + record(audio(65'536), "another label") + old_records[1] + old_records[2] + end);
    const auto damaged = read_wav(path, sealer, label);
    ASSERT_TRUE(damaged) << damaged.error().text;
    EXPECT_EQ(damaged->failed_records, 1u);
    EXPECT_EQ(damaged->image.substr(44), std::string(65'536, '\0') + plain.substr(65'536));
}

// A damaged header does not end a meeting's read: the read goes on at the next record that opens in
// its place, counts and logs what it skipped, and keeps the time of what follows with silence.
TEST_F(SealedAudioTest, AMeetingIsReadOnPastADamagedHeader) {
    path = dir.path() / "rec-9.velto-audio";
    const std::string plain = audio(3 * 65'536 - 100);
    {
        auto file = File::open(path, File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_file(std::move(*file), sealer, RecordPlaces::bound(label, stream_key(path)), plain));
    }
    const std::string bytes = test::read_text(path);
    const auto records = records_of(bytes, 3);
    const std::size_t second = 8 + records[0].size();
    const auto damaged = [&](auto change) {
        std::string b = bytes;
        change(b);
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::uint64_t failed;
    } cases[] = {
        {"zeroed", damaged([&](std::string& b) { b.replace(second, 8, std::string(8, '\0')); }), 1},
        {"plain length bit", damaged([&](std::string& b) { b[second + 2] ^= 0x04; }), 1},
        {"sealed length bit", damaged([&](std::string& b) { b[second + 6] ^= 0x10; }), 1},
    };
    for (const auto& c : cases) {
        test::write_text(path, c.bytes);
        velto::test::LogCapture capture;
        const auto read = read_wav(path, sealer, label);
        ASSERT_TRUE(read) << c.what << ": " << read.error().text;
        EXPECT_EQ(read->failed_records, c.failed) << c.what;
        EXPECT_TRUE(capture.contains("is damaged")) << c.what;
        const std::string image = read->image.substr(44);
        // The first record as it was; the last as it was, at the end.
        EXPECT_EQ(image.substr(0, 65'536), plain.substr(0, 65'536)) << c.what;
        if (c.failed == 1) {
            EXPECT_EQ(read->skipped_records, 1u) << c.what;
            EXPECT_EQ(image.substr(image.size() - (plain.size() - 2 * 65'536)), plain.substr(2 * 65'536)) << c.what;
            // Silence of about the lost record's length keeps the last record's time.
            EXPECT_NEAR(static_cast<double>(image.size()), static_cast<double>(plain.size()), 2.0) << c.what;
        }
    }
    // Nothing opens behind the damage: what was read is kept, the rest counted and logged.
    test::write_text(path, std::string(kMagic) + records[0] + std::string(8, '\0') + std::string(100, 'x'));
    velto::test::LogCapture capture;
    const auto tail = read_wav(path, sealer, label);
    ASSERT_TRUE(tail) << tail.error().text;
    EXPECT_EQ(tail->image.substr(44), plain.substr(0, 65'536));
    EXPECT_EQ(tail->failed_records, 1u);
    EXPECT_EQ(tail->skipped_bytes, 108u);
    EXPECT_TRUE(capture.contains("no record opens behind it"));
    // A damaged first header: the read starts at the next record that opens.
    test::write_text(path, damaged([&](std::string& b) { b.replace(8, 8, std::string(8, '\0')); }));
    const auto first = read_wav(path, sealer, label);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->failed_records, 1u);
    EXPECT_EQ(first->image.substr(first->image.size() - (plain.size() - 65'536)), plain.substr(65'536));
}

// Small records of a meeting file, each in its place: record i holds 1000 bytes of seed i.
struct SmallMeeting {
    std::vector<std::string> records;
    std::vector<std::string> audio;
};
SmallMeeting small_meeting(const platform::Sealer& sealer, const std::string& label, const fs::path& path,
                           std::size_t count) {
    SmallMeeting m;
    const auto places = RecordPlaces::bound(label, stream_key(path));
    for (std::size_t i = 0; i < count; ++i) {
        m.audio.push_back(audio(1000, static_cast<std::uint8_t>(i + 1)));
        m.records.push_back(*seal_records(sealer, places, i, m.audio.back()));
    }
    return m;
}

// A record that does not open where it stands is read past as a damaged header is: the records
// behind it are read in their places, not turned into silence one after the other.
TEST_F(SealedAudioTest, ARecordOutOfPlaceDoesNotSilenceTheRecordsBehindIt) {
    path = dir.path() / "rec-5.velto-audio";
    const auto m = small_meeting(sealer, label, path, 8);
    const std::string zeros(1000, '\0');
    const auto file_of = [&](const std::vector<std::size_t>& order, std::size_t covering = 8) {
        std::string out(kMagic);
        for (const auto i : order) {
            std::string r = m.records[i];
            // This record's length covers the record behind it as well.
            if (i == covering) r.replace(4, 4, u32(static_cast<std::uint32_t>(r.size() - 8 + m.records[i + 1].size())));
            out += r;
        }
        return out + std::string(kEndMark);
    };
    const auto image_of = [&](const std::vector<int>& order) {
        std::string out;
        for (const int i : order) out += i < 0 ? zeros : m.audio[static_cast<std::size_t>(i)];
        return out;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::uint64_t failed;
        std::string image;
        // What a sealer that opens sealed bytes with others behind them (Windows' data protection)
        // reads instead: the record itself, and its follower, read past, as silence.
        std::string or_image = {};
    } cases[] = {
        {"dropped whole", file_of({0, 1, 3, 4, 5, 6, 7}), 1, image_of({0, 1, -1, 3, 4, 5, 6, 7})},
        {"two dropped", file_of({0, 3, 4, 5, 6, 7}), 2, image_of({0, -1, -1, 3, 4, 5, 6, 7})},
        {"the first dropped", file_of({1, 2, 3, 4, 5, 6, 7}), 1, image_of({-1, 1, 2, 3, 4, 5, 6, 7})},
        {"moved behind its follower", file_of({0, 1, 3, 2, 4, 5, 6, 7}), 2, image_of({0, 1, -1, 3, 4, 5, 6, 7})},
        {"a length that covers the next", file_of({0, 1, 2, 3, 4, 5, 6, 7}, 2), 1, image_of({0, 1, -1, 3, 4, 5, 6, 7}),
         image_of({0, 1, 2, -1, 4, 5, 6, 7})},
        {"repeated", file_of({0, 1, 1, 2, 3, 4, 5, 6, 7}), 1, image_of({0, 1, 2, 3, 4, 5, 6, 7})},
    };
    for (const auto& c : cases) {
        test::write_text(path, c.bytes);
        const auto read = read_wav(path, sealer, label);
        ASSERT_TRUE(read) << c.what << ": " << read.error().text;
        EXPECT_EQ(read->failed_records, c.failed) << c.what;
        const std::string image = read->image.substr(44);
        EXPECT_TRUE(image == c.image || (!c.or_image.empty() && image == c.or_image)) << c.what;
    }
    // The log counts the file's records, not those of the run the record stands in.
    std::string damaged = file_of({0, 1, 2, 3, 4, 5, 6, 7});
    damaged[8 + m.records[0].size() + 20] ^= 0x01;  // record 1 no longer opens
    damaged.replace(8 + m.records[0].size() + m.records[1].size() + m.records[2].size(), 8, std::string(8, '\0'));
    test::write_text(path, damaged);
    velto::test::LogCapture capture;
    const auto read = read_wav(path, sealer, label);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->image.substr(44), image_of({0, -1, 2, -1, 4, 5, 6, 7}));
    EXPECT_TRUE(capture.contains("sealed audio: record 1 of 8 does not open ("));
}

// Counts what a search opens, to show that it stays in proportion to the bytes it passes.
class CountingSealer final : public platform::Sealer {
public:
    explicit CountingSealer(const platform::Sealer& inner) : inner_(inner) {}
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override {
        return inner_.seal(plain, label);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override {
        ++opens;
        opened += sealed.size();
        return inner_.open(sealed, label);
    }
    std::string_view sealed_start() const override { return inner_.sealed_start(); }
    mutable std::uint64_t opens = 0, opened = 0;

private:
    const platform::Sealer& inner_;
};

// Headers made to look like records behind a damaged header cost the read work in proportion to
// their bytes, not to their bytes times the places a record behind them could have.
TEST_F(SealedAudioTest, ReadingPastLookAlikeHeadersIsLinear) {
    path = dir.path() / "rec-6.velto-audio";
    const auto m = small_meeting(sealer, label, path, 3);
    const auto opened_past = [&](std::size_t look_alikes) {
        // Every 16 bytes a header of a record of 16 bytes, and no other header.
        std::string crafted;
        while (crafted.size() < look_alikes) crafted += "\0\x01\0\0\x10\0\0\0"s + std::string(8, '\xff');
        test::write_text(path, std::string(kMagic) + m.records[0] + std::string(8, '\0') + crafted + m.records[1] +
                                   m.records[2] + std::string(kEndMark));
        CountingSealer counting(sealer);
        const auto read = read_wav(path, counting, label);
        EXPECT_TRUE(read && read->image.substr(44).ends_with(m.audio[1] + m.audio[2])) << look_alikes;
        return std::pair{counting.opens, counting.opened};
    };
    // Four times the bytes, at most four times the work (sixteen times, were it quadratic).
    const auto small = opened_past(4096), large = opened_past(16'384);
    EXPECT_LE(large.first, 4 * small.first) << small.first << " " << large.first;
    EXPECT_LE(large.second, 4 * small.second) << small.second << " " << large.second;
}

}  // namespace
}  // namespace velto::core::sealed_audio::sealed_audio_test
