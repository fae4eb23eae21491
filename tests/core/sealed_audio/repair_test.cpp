#include "core/sealed_audio/repair.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::sealed_audio {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Kind = AudioError::Kind;

std::string audio(std::size_t n, std::uint8_t seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 13 + seed) % 249 + 1);
    return out;
}

// A sealer that can be switched off, as Windows data protection can be for a while, and that
// counts what it is asked to open.
class SwitchSealer final : public platform::Sealer {
public:
    explicit SwitchSealer(const platform::Sealer& inner) : inner_(inner) {}
    bool working = true;
    mutable std::uint64_t opens = 0, opened = 0;
    std::expected<std::string, std::string> seal(std::string_view p, std::string_view l) const override {
        if (!working) return std::unexpected("off"s);
        return inner_.seal(p, l);
    }
    std::expected<std::string, std::string> open(std::string_view s, std::string_view l) const override {
        ++opens;
        opened += s.size();
        if (!working) return std::unexpected("off"s);
        return inner_.open(s, l);
    }
    std::string_view sealed_start() const override { return inner_.sealed_start(); }

private:
    const platform::Sealer& inner_;
};

class RepairTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-repair"};
    test::TestSealer key{dir.path() / "key"};
    SwitchSealer sealer{key};
    const std::string label = meeting_audio_tag("auth0|ann");
    fs::path path = dir.path() / "r.partial.velto-audio";
    fs::path tail = dir.path() / "r.tail";
    fs::path pending = tail_pending_path(path);

    std::string rec(std::size_t n, std::uint8_t seed) { return *seal_records(sealer, label, audio(n, seed)); }
    std::expected<std::uint64_t, AudioError> run() { return repair(path, tail, sealer, label); }
    std::string wav_audio() {
        auto wav = read_wav(path, sealer, label);
        return wav ? wav->image.substr(44) : "<" + wav.error().text + ">";
    }
    bool exists(const fs::path& p) const { return fs::exists(p); }
};

TEST_F(RepairTest, CutAtEveryByteOfTheLastTwoRecordsKeepsEveryWholeRecord) {
    const std::string r1 = rec(300, 1), r2 = rec(200, 2), r3 = rec(100, 3);
    const std::string whole = "veltoA1\n" + r1 + r2 + r3;
    const std::size_t from = 8 + r1.size();
    for (std::size_t cut = from; cut <= whole.size(); ++cut) {
        test::write_text(path, whole.substr(0, cut));
        auto kept = run();
        ASSERT_TRUE(kept) << cut << ": " << kept.error().text;
        const std::size_t expect = cut < from + r2.size() ? 300 : cut < whole.size() ? 500 : 600;
        ASSERT_EQ(*kept, expect) << cut;
        ASSERT_TRUE(scan_path(path)->closed_cleanly()) << cut;
        ASSERT_EQ(wav_audio(), (audio(300, 1) + audio(200, 2) + audio(100, 3)).substr(0, expect)) << cut;
        ASSERT_FALSE(exists(pending)) << cut;  // a torn end that nothing opens behind is not kept
    }
}

TEST_F(RepairTest, DamageInsideIsSetAsideAndTheRunsJoined) {
    const std::string r1 = rec(300, 1), r2 = rec(200, 2), r3 = rec(100, 3);
    const std::string garbage = audio(200'000, 9);
    // A flipped bit inside a record's sealed bytes keeps the record in its place (it reads as
    // silence); garbage between two runs goes to the tail; zeros between runs are dropped.
    std::string flipped = rec(200, 4);
    flipped[20] ^= 4;
    test::write_text(path,
                     "veltoA1\n" + r1 + flipped + garbage + r2 + std::string(5000, '\0') + r3 + std::string(kEndMark));
    auto kept = run();
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(*kept, 600u);  // the flipped record is kept in its place but counts nothing
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + flipped + r2 + r3 + std::string(kEndMark));
    EXPECT_EQ(test::read_text(tail), garbage);
    EXPECT_FALSE(exists(pending));
    EXPECT_FALSE(exists(repairing_path(path)));
    EXPECT_EQ(wav_audio(), audio(300, 1) + std::string(200, '\0') + audio(200, 2) + audio(100, 3));

    // An end mark followed by more records: the mark goes to the tail, the records join the file.
    test::write_text(path, "veltoA1\n" + r1 + std::string(kEndMark) + r2);
    ASSERT_EQ(*run(), 500u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + r2 + std::string(kEndMark));
    EXPECT_EQ(test::read_text(tail), garbage + std::string(kEndMark));  // appended to the tail file
}

// A meeting's file binds its records to their places: records behind a stretch the repair drops
// move up to their new places (sealed again there), so the repaired file reads whole.
TEST_F(RepairTest, RecordsBehindALostStretchMoveToTheirNewPlaces) {
    const auto places = RecordPlaces::bound(label, stream_key(path));
    auto bound = [&](std::size_t n, std::uint8_t seed, std::uint64_t index) {
        return *seal_records(sealer, places, index, audio(n, seed));
    };
    const std::string r0 = bound(300, 1, 0), r1 = bound(200, 2, 1), r2 = bound(100, 3, 2), r3 = bound(50, 4, 3);
    const std::string garbage = audio(r1.size(), 9);  // record 1 lost
    test::write_text(path, "veltoA1\n" + r0 + garbage + r2 + r3);
    auto kept = run();
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(*kept, 450u);
    EXPECT_TRUE(scan_path(path)->closed_cleanly());
    auto wav = read_wav(path, sealer, label);
    ASSERT_TRUE(wav) << wav.error().text;
    EXPECT_EQ(wav->failed_records, 0u);
    EXPECT_EQ(wav->image.substr(44), audio(300, 1) + audio(100, 3) + audio(50, 4));
    EXPECT_EQ(test::read_text(tail), garbage);

    // A lost start and a lost first record: the first found is moved to the first place.
    fs::remove(tail);
    test::write_text(path, std::string(8, '\0') + "junk!" + r1 + r2);
    ASSERT_EQ(*run(), 300u);
    wav = read_wav(path, sealer, label);
    ASSERT_TRUE(wav) << wav.error().text;
    EXPECT_EQ(wav->failed_records, 0u);
    EXPECT_EQ(wav->image.substr(44), audio(200, 2) + audio(100, 3));
    // Whole and in place, a bound file is only closed.
    test::write_text(path, "veltoA1\n" + r0 + r1);
    ASSERT_EQ(*run(), 500u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r0 + r1 + std::string(kEndMark));
    EXPECT_TRUE(records_open(path, sealer, label, BothEnds::Yes));
}

// Damage before an intact record of a meeting's file: the read takes every record that opens, and
// the repair keeps each of them too, counting only records that open.
TEST_F(RepairTest, TheRepairKeepsEveryRecordTheReadKeeps) {
    const auto places = RecordPlaces::bound(label, stream_key(path));
    std::vector<std::string> plain, records;
    for (std::uint8_t i = 0; i < 4; ++i) {
        plain.push_back(audio(65'536, static_cast<std::uint8_t>(i + 1)));
        records.push_back(*seal_records(sealer, places, i, plain.back()));
    }
    const auto u32 = [](std::uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const auto look_alikes = [](std::size_t n) {
        std::string out;
        while (out.size() < n) out += "\x01\0\0\0\x01\0\0\0"s;
        return out;
    };
    const auto with_length = [&](std::uint32_t sealed) {
        std::string r = records[1];
        r.replace(4, 4, u32(sealed));
        return r;
    };
    // Headers of a sealed record's shape (its plain length and what the sealer adds), each with
    // bytes of that length behind it.
    const std::size_t added = records[0].size() - 8 - 65'536;
    const auto shaped = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += u32(1000) + u32(static_cast<std::uint32_t>(1000 + added)) + audio(1000 + added, 9);
        return out;
    };
    // Without an end mark, as a recording cut off by a crash.
    const auto file = [&](const std::string& second, std::string extra = {}) {
        return "veltoA1\n" + records[0] + extra + second + records[2] + records[3];
    };
    using Records = std::vector<std::size_t>;
    const struct {
        std::string what;
        std::string bytes;
        Records read;  // the records whose audio the read takes, in order
        // What a sealer that opens sealed bytes with others behind them (Windows' data protection)
        // takes instead: the lengthened record itself, and its follower is lost.
        Records or_read = {};
    } cases[] = {
        {"64 bytes of look-alikes", file(records[1], look_alikes(64)), {0, 1, 2, 3}},
        {"4 KiB of look-alikes", file(records[1], look_alikes(4096)), {0, 1, 2, 3}},
        {"32 KiB of look-alikes", file(records[1], look_alikes(32'768)), {0, 1, 2, 3}},
        {"32 KiB of other bytes", file(records[1], audio(32'768, 7)), {0, 1, 2, 3}},
        {"look-alikes before the first record",
         "veltoA1\n" + look_alikes(4096) + file(records[1]).substr(8),
         {0, 1, 2, 3}},
        {"sealed length + 1",
         file(with_length(static_cast<std::uint32_t>(records[1].size() - 7))),
         {0, 2, 3},
         {0, 1, 3}},
        {"length 120,000", file(with_length(120'000)), {0, 2, 3}, {0, 1, 3}},
        {"cut to half", file(records[1].substr(0, records[1].size() / 2)), {0, 2, 3}},
        {"repeated", file(records[1], records[1]), {0, 1, 2, 3}},
        // At the end of a file without an end mark: a repeat of the last record, and headers of
        // the records' own shape with bytes of their length behind them.
        {"the last record repeated", file(records[1]) + records[3], {0, 1, 2, 3}},
        {"look-alikes of the records' shape at the end", file(records[1]) + shaped(4), {0, 1, 2, 3}},
        {"one look-alike of the records' shape at the end", file(records[1]) + shaped(1), {0, 1, 2, 3}},
    };
    // The records whose audio an image holds, in order.
    const auto held = [&](const std::string& image) {
        Records out;
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (image.find(plain[i]) != std::string::npos) out.push_back(i);
        return out;
    };
    for (const auto& c : cases) {
        test::write_text(path, c.bytes);
        const auto read = read_wav(path, sealer, label);
        ASSERT_TRUE(read) << c.what << ": " << read.error().text;
        const Records took = held(read->image);
        EXPECT_TRUE(took == c.read || (!c.or_read.empty() && took == c.or_read)) << c.what;
        fs::remove(tail);
        auto kept = run();
        ASSERT_TRUE(kept) << c.what << ": " << kept.error().text;
        EXPECT_TRUE(scan_path(path)->closed_cleanly()) << c.what;
        // Every record the read took, in order, and nothing else: no silence, no repeat.
        std::string whole;
        for (const auto i : took) whole += plain[i];
        EXPECT_TRUE(wav_audio() == whole) << c.what;
        EXPECT_EQ(*kept, 65'536 * took.size()) << c.what;
    }
}

// Records dropped whole, and look-alike headers in front of the record that follows them: the read
// and the repair take every record that is there.
TEST_F(RepairTest, LookAlikesInFrontOfARecordBehindLostRecordsDoNotStarveIt) {
    const auto places = RecordPlaces::bound(label, stream_key(path));
    std::vector<std::string> plain, records;
    for (std::uint8_t i = 0; i < 8; ++i) {
        plain.push_back(audio(65'536, static_cast<std::uint8_t>(i + 1)));
        records.push_back(*seal_records(sealer, places, i, plain.back()));
    }
    std::string look_alikes;
    while (look_alikes.size() < 4096) look_alikes += "\x01\0\0\0\x01\0\0\0"s;
    test::write_text(path, "veltoA1\n" + records[0] + records[1] + look_alikes + records[5] + records[6] + records[7]);
    const auto held = [&](const std::string& image) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (image.find(plain[i]) != std::string::npos) out.push_back(i);
        return out;
    };
    const auto read = read_wav(path, sealer, label);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(held(read->image), (std::vector<std::size_t>{0, 1, 5, 6, 7}));
    auto kept = run();
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(*kept, 65'536u * 5);
    EXPECT_TRUE(wav_audio() == plain[0] + plain[1] + plain[5] + plain[6] + plain[7]);
}

// Headers of the records' own shape (lengths that differ by what the sealer adds) at every fourth
// byte, in front of a record behind records dropped whole and behind it: the read and the repair
// take every record that is there, and open no more than a few times the file's bytes.
TEST_F(RepairTest, LookAlikesOfTheRecordsOwnShapeCostInProportionToTheirBytes) {
    const auto places = RecordPlaces::bound(label, stream_key(path));
    std::vector<std::string> plain, records;
    for (std::uint8_t i = 0; i < 6; ++i) {
        plain.push_back(audio(65'536, static_cast<std::uint8_t>(i + 1)));
        records.push_back(*seal_records(sealer, places, i, plain.back()));
    }
    const std::uint32_t added = static_cast<std::uint32_t>(records[0].size() - 8 - 65'536);
    // Lengths that each grow by what the sealer adds: every four bytes a header of the shape.
    std::string shaped;
    for (std::uint32_t v = 1; shaped.size() < 16'384; v = v + added > 65'536 ? 1 : v + added)
        for (int i = 0; i < 4; ++i) shaped += static_cast<char>((v >> (8 * i)) & 0xFF);
    const std::string bytes =
        "veltoA1\n" + records[0] + records[1] + shaped + records[3] + shaped + records[4] + records[5];
    test::write_text(path, bytes);
    const auto held = [&](const std::string& image) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (image.find(plain[i]) != std::string::npos) out.push_back(i);
        return out;
    };
    // What one pass over the file opens: each record once, and the search's share of the bytes.
    const auto within_bounds = [&](const char* what) {
        EXPECT_LE(sealer.opened, 10 * bytes.size()) << what;
        EXPECT_LE(sealer.opens, bytes.size() / 16 + 64) << what;
        sealer.opens = sealer.opened = 0;
    };
    sealer.opens = sealer.opened = 0;
    const auto read = read_wav(path, sealer, label);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(held(read->image), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
    within_bounds("read");
    auto kept = run();
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(*kept, 65'536u * 5);
    within_bounds("repair");
    EXPECT_TRUE(wav_audio() == plain[0] + plain[1] + plain[3] + plain[4] + plain[5]);
}

TEST_F(RepairTest, StartsThatAreNotSealedAudio) {
    const std::string r1 = rec(300, 1);
    struct Case {
        const char* name;
        std::string content;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"five bytes", "veltoA", Kind::InvalidData, "sealed audio shorter than its start"},
        {"a WAV file", "RIFF\x24\0\0\0WAVEfmt "s + r1, Kind::Unsupported, "it does not start as sealed audio"},
        {"zeros and nothing", std::string(8, '\0') + std::string(300, 'g'), Kind::Unsupported,
         "no record of it opens behind its damaged start"},
    };
    for (const auto& c : cases) {
        test::write_text(path, c.content);
        auto r = run();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().text, c.text) << c.name;
        EXPECT_EQ(test::read_text(path), c.content) << c.name;
    }

    // A lost start whose first record opens: the magic is written back in place.
    test::write_text(path, std::string(8, '\0') + r1);
    ASSERT_EQ(*run(), 300u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + std::string(kEndMark));

    // A lost start with garbage before the first record: found behind it, the garbage kept.
    test::write_text(path, std::string(8, '\0') + "junk!" + r1);
    ASSERT_EQ(*run(), 300u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + std::string(kEndMark));
    EXPECT_EQ(test::read_text(tail), "junk!");
}

TEST_F(RepairTest, NothingThatMightBeGoodIsLostWhileSealingDoesNotWork) {
    const std::string r1 = rec(300, 1), r2 = rec(200, 2);
    sealer.working = false;

    // Far too much behind the damage to call it a torn end: left as it is.
    const std::string far = "veltoA1\n" + r1 + audio(140'000, 7) + r2;
    test::write_text(path, far);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Other);
    EXPECT_EQ(r.error().text, "records may follow damage, and sealing does not work right now; left as it is");
    EXPECT_EQ(test::read_text(path), far);

    test::write_text(path, std::string(8, '\0') + r1);
    EXPECT_EQ(run().error().text, "its start is damaged, and sealing does not work right now; left as it is");

    // A short rest may be a torn record or good records behind damage: it is kept, not dropped.
    const std::string rest = audio(50, 3) + r2;
    test::write_text(path, "veltoA1\n" + r1 + rest);
    ASSERT_EQ(*run(), 300u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + std::string(kEndMark));
    EXPECT_EQ(test::read_text(tail), rest);

    // A torn end of zeros is nothing to keep: repaired in place.
    fs::remove(tail);
    test::write_text(path, "veltoA1\n" + r1 + std::string(3000, '\0'));
    ASSERT_EQ(*run(), 300u);
    EXPECT_EQ(test::read_text(path), "veltoA1\n" + r1 + std::string(kEndMark));
    EXPECT_FALSE(exists(tail));
}

TEST_F(RepairTest, PendingTailsAreHandedOnAndNeverTruncated) {
    const std::string r1 = rec(300, 1);
    const std::string clean = "veltoA1\n" + r1 + std::string(kEndMark);
    // A clean file beside a pending tail left by a cut-off repair: only the tail moves.
    test::write_text(path, clean);
    test::write_text(pending, "first");
    ASSERT_EQ(*run(), 300u);
    EXPECT_EQ(test::read_text(path), clean);
    EXPECT_EQ(test::read_text(tail), "first");
    EXPECT_FALSE(exists(pending));

    test::write_text(pending, "second");
    ASSERT_TRUE(apply_tail_pending(path, tail));
    EXPECT_EQ(test::read_text(tail), "firstsecond");
    ASSERT_TRUE(apply_tail_pending(path, tail));  // nothing pending: nothing to do

    // A repair that finds damage while an older pending tail waits appends to it.
    test::write_text(pending, "older");
    test::write_text(path, "veltoA1\n" + r1 + "new damage" + std::string(kEndMark) + r1);
    fs::remove(tail);
    ASSERT_EQ(*run(), 600u);
    EXPECT_EQ(test::read_text(tail), "oldernew damage" + std::string(kEndMark));
}

TEST_F(RepairTest, RecordsOpenAtTheEnds) {
    const std::string r1 = rec(300, 1);
    std::string bad = rec(100, 2);
    bad[30] ^= 1;
    test::write_text(path, "veltoA1\n" + r1);
    EXPECT_TRUE(records_open(path, sealer, label, BothEnds::Yes));
    test::write_text(path, "veltoA1\n" + bad);
    EXPECT_FALSE(records_open(path, sealer, label, BothEnds::Yes));
    EXPECT_FALSE(records_open(path, sealer, label, BothEnds::No));
    test::write_text(path, "veltoA1\n" + bad + r1);
    EXPECT_FALSE(records_open(path, sealer, label, BothEnds::Yes));
    EXPECT_TRUE(records_open(path, sealer, label, BothEnds::No));
    test::write_text(path, "veltoA1\n" + r1 + bad);
    EXPECT_FALSE(records_open(path, sealer, label, BothEnds::Yes));
    EXPECT_TRUE(records_open(path, sealer, label, BothEnds::No));
    test::write_text(path, "veltoB1\n" + r1);
    EXPECT_FALSE(records_open(path, sealer, label, BothEnds::No));
    EXPECT_TRUE(sealing_works(sealer, label));
    sealer.working = false;
    EXPECT_FALSE(sealing_works(sealer, label));
}

}  // namespace
}  // namespace velto::core::sealed_audio
