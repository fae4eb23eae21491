/*
 * Builds small sealed recordings in a temporary folder, runs split_recording over them and checks
 * the parts, the log and where the source ends up. A split writes its parts under names ending in
 * ".split", renames them to their final names and removes the source last; several tests set up
 * the folder as it stands when that sequence stops midway. The fixture's sealer works by label, so
 * a test decides which records open, and its removal callback notes the ids in order before
 * deleting the files. Claims and lists live outside the fixture and are shared by the whole
 * process. The closing tests cover the naming helpers and the tail file without the fixture.
 */
#include "core/meeting/split.h"

#include <gtest/gtest.h>

#include "core/meeting/claims.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"
#include "tests/support/temp_dir.h"

namespace velto::core::meeting::split_test {
namespace {

namespace fs = std::filesystem;
namespace sa = core::sealed_audio;
using Names = std::vector<std::string>;

// The owner is not handed to the split: it stands in the record beside the audio, and the sealing
// label is derived from it.
constexpr std::string_view kOwner = "ann";

// Seals by putting the label in front (a record opens only under its own label); while broken,
// nothing seals.
class LabelSealer final : public platform::Sealer {
public:
    // Affects seal alone; open goes on working. A test can thus have records that do not open
    // while sealing is down as well, which the split has to treat differently from a foreign
    // recording.
    std::atomic<bool> broken{false};
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override {
        if (broken) return std::unexpected(std::string("the sealer is broken"));
        return std::string(label) + std::string(plain);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override {
        // This error text travels through the split into the log line that the cant-open case
        // expects.
        if (!sealed.starts_with(label)) return std::unexpected(std::string("wrong label"));
        return std::string(sealed.substr(label.size()));
    }
};

class SplitTest : public ::testing::Test {
protected:
    SplitTest() {
        fs::create_directories(folder);
        reset_lists_for_tests();
    }

    // A recording "m" of the owner whose records hold these plain sizes; a record listed in
    // `foreign` is sealed under another owner's label, so it does not open here.
    void record(std::vector<std::size_t> sizes, std::set<std::size_t> foreign = {},
                std::optional<std::string> owner = std::string(kOwner), std::string id = "m") {
        // The file is the magic, then the sealed records one after another, then the end mark.
        std::string bytes(sa::kMagic);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string plain(sizes[i], '\0');
            // Gives values from 1 to 200, so no audio byte can be taken for silence. The start
            // shifts with the record: record 0 begins at 1 and record 1 at 32, which makes swapped
            // records show up in a comparison.
            for (std::size_t j = 0; j < plain.size(); ++j) plain[j] = static_cast<char>(1 + (i * 31 + j) % 200);
            // Holds the audio expected from the parts, with zeros of the same length for a foreign
            // record. It appends, so writing the same id twice doubles the expectation unless the
            // map is cleared in between.
            plain_of[id] += foreign.contains(i) ? std::string(sizes[i], '\0') : plain;
            const auto label = sa::meeting_audio_tag(foreign.contains(i) ? "bob" : owner.value_or(""));
            bytes += sa::seal_records(sealer, label, plain).value();
        }
        bytes += sa::kEndMark;
        test::write_text(folder / (id + ".velto-audio"), bytes);
        PendingMeeting m;
        m.title = "Weekly";
        m.client_recording_id = id;
        m.owner_sub = owner;
        m.language = "de-DE";
        // Set here so that the parts can be seen to start without the source's backoff.
        m.backoff = Backoff{2, 99};
        // A failed ASSERT leaves this helper alone and not the calling test; it also requires the
        // helper to return void.
        ASSERT_TRUE(write_record(m, folder).has_value());
    }
    // The returned names are the recordings set aside in failed/ because their split could not be
    // completed. A finished split, one not needed, one left for later and one moved to cant-open/
    // all give an empty list.
    std::vector<std::string> split(std::uint64_t limit, bool take_back = false) {
        return split_recording(folder, limit, take_back, sealer, [&](const fs::path& f, std::string_view id) {
            removed.emplace_back(id);
            remove_recording_files(f, id);
        });
    }
    // The plain audio of a part as it opens.
    std::string audio_of(const std::string& id, const fs::path& in) {
        auto read = sa::read_wav(in / (id + ".velto-audio"), sealer, sa::meeting_audio_tag(kOwner));
        // Cuts off the 44 bytes of the WAV header, so that the audio of several parts can be
        // joined and compared. The marker text on failure matches no expected audio and shows up
        // readably in the test output.
        return read ? read->image.substr(44) : "<does not open>";
    }

    test::TempDir dir{"velto-split"};
    fs::path folder = dir.path() / "user-ann";
    LabelSealer sealer;
    std::map<std::string, std::string> plain_of;
    Names removed;
};

TEST_F(SplitTest, PartsOfTheLimitAndTheRestCarryTheWholeRecording) {
    struct Case {
        std::vector<std::size_t> records;
        std::uint64_t limit;
        Names parts;  // none: not split
        std::vector<std::uint64_t> sizes;
    };
    // Parts are cut by bytes and not at record borders. With three records of 700 and a limit of
    // 1001, the part size is rounded down to 1000; the 2100 bytes give 1000, 1000 and 100, and the
    // second record is divided 300 to 400.
    for (const auto& c : std::vector<Case>{
             {{400, 600}, 1000, {}, {}},                                                     // exactly the limit
             {{400, 602}, 1000, {"m-part1", "m-part2"}, {1000, 2}},                          // two bytes over
             {{999, 1001}, 1000, {"m-part1", "m-part2"}, {1000, 1000}},                      // twice the limit
             {{700, 700, 700}, 1001, {"m-part1", "m-part2", "m-part3"}, {1000, 1000, 100}},  // odd limit: even parts
         }) {
        SCOPED_TRACE(c.limit);
        // The cases share one fixture and the id "m", so files, expected audio and noted removals
        // must all be cleared, or one case would be measured against the last.
        fs::remove_all(folder);
        fs::create_directories(folder);
        plain_of.clear();
        removed.clear();
        record(c.records);
        test::LogCapture log;
        EXPECT_TRUE(split(c.limit).empty());
        if (c.parts.empty()) {
            EXPECT_EQ(test::names_in(folder), (Names{"m.json", "m.velto-audio"}));
            continue;
        }
        EXPECT_TRUE(log.contains("meeting m: split into " + std::to_string(c.parts.size()) + " parts"));
        EXPECT_EQ(removed, Names{"m"});
        std::string joined;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const auto& id = c.parts[i];
            EXPECT_EQ(test::plain_bytes(folder / (id + ".velto-audio")), c.sizes[i]);
            joined += audio_of(id, folder);
            const auto part = read_record(folder, id);
            ASSERT_TRUE(part.has_value());
            EXPECT_EQ(part->title, "Weekly (" + std::to_string(i + 1) + "/" + std::to_string(c.parts.size()) + ")");
            EXPECT_EQ(part->owner_sub, std::optional<std::string>(kOwner));
            EXPECT_EQ(part->language, std::optional<std::string>("de-DE"));
            // At 32,000 bytes a second, 1000 bytes give 31 ms and 100 give 3; the two-byte part
            // comes to 0 because the division drops the fraction.
            EXPECT_EQ(part->duration_ms, c.sizes[i] * 1000 / 32'000);
            EXPECT_FALSE(part->backoff.has_value());
        }
        EXPECT_EQ(joined, plain_of["m"]);
        // The dot matters: it matches whatever belongs to the source, while the parts begin with
        // "m-".
        for (const auto& name : test::names_in(folder)) EXPECT_FALSE(name.starts_with("m."));
        EXPECT_TRUE(claimed_recordings().empty());
    }
}

TEST_F(SplitTest, RecordsThatDoNotOpenBecomeSilenceAndTheOriginalWaitsMarkedInFailed) {
    // The unreadable record covers bytes 600 to 1199, so its silence runs over the border at 1000
    // and has to appear at the end of part 1 and the start of part 2.
    record({600, 600, 600}, {1});
    test::LogCapture log;
    EXPECT_TRUE(split(1000).empty());
    EXPECT_TRUE(
        log.contains("meeting m: 1 of its records did not open; the parts have silence there, the original "
                     "is kept in failed/"));
    EXPECT_EQ(audio_of("m-part1", folder) + audio_of("m-part2", folder), plain_of["m"]);
    // Checks the expectation itself: the line above proves silence only if the helper really put
    // zeros there.
    EXPECT_EQ(plain_of["m"].substr(600, 600), std::string(600, '\0'));
    EXPECT_TRUE(fs::exists(folder / "failed" / "m.velto-audio"));
    EXPECT_TRUE(fs::exists(folder / "failed" / "m.split-done"));
    // The original was moved and not deleted, so the removal callback has not run.
    EXPECT_TRUE(removed.empty());

    // A pass that takes long recordings back leaves the marked one where it is.
    EXPECT_TRUE(split(1000, true).empty());
    // At 1800 bytes the recording is over the limit and would qualify for being taken back; the
    // m.split-done file beside it prevents a second split of audio whose parts already exist.
    EXPECT_TRUE(fs::exists(folder / "failed" / "m.velto-audio"));
    EXPECT_FALSE(fs::exists(folder / "m.velto-audio"));
}

TEST_F(SplitTest, WhatCannotBeSplitIsSetAsideOrLeftAsItStands) {
    // Nobody's recording is never split.
    record({800, 800}, {}, std::nullopt);
    // The 1600 bytes are over the limit, so the missing owner is the one reason for leaving the
    // files alone.
    EXPECT_TRUE(split(1000).empty());
    EXPECT_EQ(test::names_in(folder), (Names{"m.json", "m.velto-audio"}));

    // No record opens on this account: "cant-open", and the notice is owed.
    fs::remove_all(folder);
    fs::create_directories(folder);
    record({800, 800}, {0, 1});
    test::LogCapture log;
    EXPECT_TRUE(split(1000).empty());
    EXPECT_TRUE(log.contains("meeting m: does not open on this Windows account (wrong label); kept in cant-open/"));
    EXPECT_TRUE(fs::exists(folder / "cant-open" / "m.velto-audio"));
    // exchange reads the flag and clears it in one step, so the owed notice does not linger in the
    // shared state.
    EXPECT_TRUE(cant_open_notice_owed().exchange(false));
    EXPECT_EQ(test::names_in(folder), (Names{"cant-open"}));

    // Records do not open while sealing does not work: left for the next pass, no part kept.
    fs::remove_all(folder);
    fs::create_directories(folder);
    record({800, 800}, {1});
    // Must come after record(), which seals with this same sealer. With sealing down, a record
    // that does not open says nothing reliable about the account, so the recording stays where it
    // is.
    sealer.broken = true;
    EXPECT_TRUE(split(1000).empty());
    EXPECT_TRUE(log.contains("meeting m: could not be split, sealing does not work right now"));
    EXPECT_EQ(test::names_in(folder), (Names{"m.json", "m.velto-audio"}));
    sealer.broken = false;

    // A part that cannot take its final name (a folder holds it): the source is set aside in
    // "failed", and no part is left.
    fs::create_directories(folder / "m-part2.json" / "in-the-way");
    // A file cannot be renamed over a folder that has content, so part 2 fails at its last step.
    // Part 1 has to disappear too, whether or not it already has its final name, or part of the
    // audio would exist twice.
    EXPECT_EQ(split(1000), Names{"m"});
    EXPECT_TRUE(log.contains("meeting m: could not be split, set aside in failed/: m-part2.json: "));
    EXPECT_TRUE(fs::exists(folder / "failed" / "m.velto-audio"));
    EXPECT_EQ(test::names_in(folder), (Names{"failed", "m-part2.json"}));
}

TEST_F(SplitTest, ACutOffSplitStartsOverAndFinishedPartsAreNotWrittenTwice) {
    // Cut off after part 2 of 3: the leftovers go and the split starts from the start.
    record({700, 700, 700});
    // These are the leftovers of two parts, plus one file of another recording, which the split of
    // "m" must leave alone.
    for (const auto* name : {"m-part1.velto-audio.split", "m-part1.json.split", "m-part2.velto-audio.split",
                             "m-part2.json.split", "other-part1.json.split"})
        test::write_text(folder / name, "cut off");
    EXPECT_TRUE(split(1000).empty());
    EXPECT_EQ(test::names_in(folder),
              (Names{"m-part1.json", "m-part1.velto-audio", "m-part2.json", "m-part2.velto-audio", "m-part3.json",
                     "m-part3.velto-audio", "other-part1.json.split"}));

    // Cut off between the renames: every part is final, the source still there. The parts stay as
    // they are and the source goes.
    const auto parts_before = test::read_text(folder / "m-part2.velto-audio");
    // Writes the source again beside its finished parts, the state between the last rename and the
    // removal of the source.
    record({700, 700, 700});
    removed.clear();
    test::LogCapture log;
    EXPECT_TRUE(split(1000).empty());
    EXPECT_TRUE(log.contains("meeting m: its split was cut off after its parts were written; finished now"));
    EXPECT_EQ(removed, Names{"m"});
    EXPECT_EQ(test::read_text(folder / "m-part2.velto-audio"), parts_before);
    EXPECT_FALSE(fs::exists(folder / "m.velto-audio"));

    // Only some parts final, one of them in an upload's hand: nothing is touched until it is free.
    fs::remove(folder / "m-part3.json");
    fs::remove(folder / "m-part3.velto-audio");
    record({700, 700, 700});
    {
        // The claim lasts until the end of this block. While it is held, the split may neither
        // replace part 1 nor write the missing part 3, and it reports no failure for having to
        // wait.
        auto uploading = claim_recording("m-part1");
        EXPECT_TRUE(split(1000).empty());
        EXPECT_TRUE(fs::exists(folder / "m-part1.velto-audio"));
        EXPECT_TRUE(fs::exists(folder / "m.velto-audio"));
        EXPECT_FALSE(fs::exists(folder / "m-part3.velto-audio"));
    }
    removed.clear();
    EXPECT_TRUE(split(1000).empty());
    // The order counts: the incomplete set of final parts goes first, and the source goes last,
    // once new parts stand in its place. Part 3 is not in the list, as its files were already
    // gone.
    EXPECT_EQ(removed, (Names{"m-part1", "m-part2", "m"}));
    EXPECT_EQ(test::plain_bytes(folder / "m-part3.velto-audio"), 100u);
}

TEST(SplitNames, PartBasesAndLeftovers) {
    struct Case {
        std::string_view name;
        std::optional<std::string> base;
    };
    // A leftover needs "-part", digits and one of the two endings with ".split". The base may
    // itself contain dashes and digits, as "windows-1" does, and a part that has its final name is
    // no leftover.
    for (const auto& c : std::vector<Case>{{"a-part2.velto-audio.split", "a"},
                                           {"a-part2.json.split", "a"},
                                           {"x-part12.json.split", "x"},
                                           {"windows-1-part3.json.split", "windows-1"},
                                           {"a-part.json.split", std::nullopt},
                                           {"a-partx.json.split", std::nullopt},
                                           {"x-part-3.json.split", std::nullopt},
                                           {"a-part2.velto-audio", std::nullopt},
                                           {"a.json.split", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_part_base(c.name), c.base);
    }
    test::TempDir dir{"velto-split-names"};
    for (const auto* name : {"a-part1.json.split", "a-part1.velto-audio.split", "b-part1.json.split", "a.json"})
        test::write_text(dir.path() / name, "");
    auto bases = split_leftover_bases(dir.path());
    // Folder listings come in no fixed order. A base appears once for each leftover file, hence
    // "a" twice.
    std::ranges::sort(bases);
    EXPECT_EQ(bases, (Names{"a", "a", "b"}));
    // False goes with both leftovers of "a" being gone, while the missing folder below gives true,
    // so the result must not be read as a sign of success.
    EXPECT_FALSE(remove_split_files(dir.path(), "a"));
    EXPECT_EQ(test::names_in(dir.path()), (Names{"a.json", "b-part1.json.split"}));
    EXPECT_TRUE(remove_split_files(dir.path() / "missing", "a"));
    EXPECT_EQ(split_part_size(524'287'956), 524'287'956u);
    // Rounding 1 down to an even size would give 0 and parts that hold nothing, so 2 is the
    // smallest size.
    EXPECT_EQ(split_part_size(1), 2u);
}

TEST(SplitTail, TheTailGoesAsideWithoutReplacingOne) {
    test::TempDir dir{"velto-split-tail"};
    set_tail_aside(dir.path(), "m");  // none: nothing happens
    EXPECT_TRUE(test::names_in(dir.path()).empty());
    test::write_text(dir.path() / "m.tail", "kept");
    test::LogCapture log;
    set_tail_aside(dir.path(), "m");
    EXPECT_TRUE(log.contains("meeting m: up; what of it never read is kept in failed/"));
    EXPECT_EQ(test::read_text(dir.path() / "failed" / "m.tail"), "kept");
    test::write_text(dir.path() / "m.tail", "second");
    // failed/ already holds a tail of this name, so the new one stays where it is; moving it would
    // destroy the kept audio.
    set_tail_aside(dir.path(), "m");
    EXPECT_TRUE(log.contains("meeting m: up; what of it never read stays beside where it was: "));
    EXPECT_EQ(test::read_text(dir.path() / "m.tail"), "second");
    EXPECT_EQ(test::read_text(dir.path() / "failed" / "m.tail"), "kept");
}

}  // namespace
}  // namespace velto::core::meeting::split_test
