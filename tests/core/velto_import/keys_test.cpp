#include "core/velto_import/keys.h"

#include <gtest/gtest.h>

#include <set>

#include "core/velto_import/decisions.h"

namespace velto::core::velto_import {
namespace keys_test {

TEST(ImportKeys, RecorderIdsTakeKeysRowIdsAndOwnerTags) {
    EXPECT_EQ(mac12(" aa:bb:cc:dd:ee:ff "), "AABBCCDDEEFF");
    EXPECT_EQ(mac12("AA-BB-CC-DD-EE-F"), std::nullopt);
    EXPECT_EQ(mac12("AABBCCDDEEFG"), std::nullopt);
    EXPECT_EQ(mac12("AA BB CC DD EE FF"), std::nullopt);  // inner spaces stay

    EXPECT_EQ(take_key("u1", "aa:bb:cc:dd:ee:ff", "REC", "A.dat"), "ble|u1|AABBCCDDEEFF|REC/A.dat");
    EXPECT_EQ(take_key("u1", " not an id ", "REC", "A.dat"), "ble|u1| not an id |REC/A.dat");
    // Pinned: the row id names kept copies on disk, so it must never change.
    const auto id = row_id("u1", "AABBCCDDEEFF", "REC", "A.dat");
    EXPECT_TRUE(is_row_id(id));
    EXPECT_EQ(id, row_id("u1", "aa-bb-cc-dd-ee-ff", "REC", "A.dat"));
    EXPECT_NE(id, row_id("u2", "AABBCCDDEEFF", "REC", "A.dat"));
    EXPECT_EQ(id, sha256_hex("ble|u1|AABBCCDDEEFF|REC/A.dat").second.substr(0, 32));

    const auto tag = owner_tag("person@example.com");
    EXPECT_EQ(tag.size(), 37u);
    EXPECT_TRUE(tag.starts_with("user-"));
    EXPECT_TRUE(is_row_id(tag.substr(5)));
    EXPECT_EQ(tag, owner_tag("person@example.com"));
    EXPECT_EQ(tag, "user-" + sha256_hex("velto-import-owner|person@example.com").second.substr(0, 32));
    EXPECT_EQ(sha256_hex("abc"),
              std::make_pair(std::uint64_t{3},
                             std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
    EXPECT_FALSE(is_row_id(std::string(32, 'A')));
}

TEST(ImportKeys, StampsFromFileNames) {
    const Stamp march{2025, 3, 14, 9, 15, 0};
    EXPECT_EQ(stamp_from_name("REC_20250314_091500.opus"), march);
    EXPECT_EQ(stamp_from_name("20250314-091500"), march);
    EXPECT_EQ(stamp_from_name("20250314091500x"), march);
    EXPECT_EQ(stamp_from_name("2025031409150"), std::nullopt);  // 13 digits
    // The first place that fits decides, even when a valid one follows.
    EXPECT_EQ(stamp_from_name("20251399_000000 20250314_091500"), std::nullopt);
    EXPECT_EQ(stamp_from_name("20190101_000000"), std::nullopt);
    EXPECT_EQ(stamp_from_name("20240229_120000"), (Stamp{2024, 2, 29, 12, 0, 0}));
    EXPECT_EQ(stamp_from_name("21000229_120000"), std::nullopt);  // 2100 is no leap year
    EXPECT_EQ(stamp_from_name("20000229_120000"), std::nullopt);  // before 2020
    EXPECT_EQ(stamp_from_name("20250431_120000"), std::nullopt);
    EXPECT_EQ(stamp_from_name("20250430_236000"), std::nullopt);
    EXPECT_EQ(stamp_from_name("A001.dat"), std::nullopt);
}

TEST(ImportKeys, RecorderPathsAndDeviceTakeKeys) {
    struct Case {
        std::string dir, name, path;
    };
    for (const auto& c : std::vector<Case>{{"RECORD", "20250314_091500.opus", "RECORD/20250314_091500.opus"},
                                           {"record", "A", "RECORD/A.opus"},
                                           {"a\\RECORD", "b", "RECORD/b.opus"},
                                           {"Music", "song.mp3", "RECORD/Music/song.mp3"},
                                           {"", "song.mp3", "song.mp3"},
                                           {"", "A", "RECORD/A.opus"},
                                           {"X", "A.", "RECORD/X/A..opus"},
                                           {"X", "A.b-c", "RECORD/X/A.b-c.opus"},
                                           {"RECORD", "", "RECORD/"},
                                           {"", "", "/"}})
        EXPECT_EQ(recorder_path(c.dir, c.name), c.path) << c.dir << " | " << c.name;

    EXPECT_EQ(device_take_key("AABBCCDDEEFF", "REC", "A.dat", 0), std::nullopt);
    EXPECT_EQ(device_take_key("no id", "REC", "A.dat", 5), std::nullopt);
    EXPECT_EQ(device_take_key("aa:bb:cc:dd:ee:ff", "REC", "A.dat", 5), "dev:AABBCCDDEEFF:REC/A.dat:5");
    // "dev:AABBCCDDEEFF:RECORD/X/" is 26 units and ":7" 2 more: a name of 172 gives exactly 200.
    const std::string fits(168, 'n');
    const auto whole = device_take_key("AABBCCDDEEFF", "RECORD/X", fits + ".dat", 7);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "dev:AABBCCDDEEFF:RECORD/X/" + fits + ".dat:7");
    EXPECT_EQ(whole->size(), 200u);
    // One unit more: the first 180 units, "~", the hash and the size.
    const std::string longer(169, 'n');
    const auto cut = device_take_key("AABBCCDDEEFF", "RECORD/X", longer + ".dat", 7);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 191u);
    const std::string full = "dev:AABBCCDDEEFF:RECORD/X/" + longer + ".dat:7";
    EXPECT_EQ(cut->substr(0, 180), full.substr(0, 180));
    EXPECT_EQ(cut->substr(180), "~7e7aacf9:7");  // FNV-1a over the 201 units
    // A cut through a surrogate pair leaves U+FFFD: 179 ASCII units, then a pair split at 180.
    const std::string pad(179 - 26, 'p');
    const auto split = device_take_key("AABBCCDDEEFF", "RECORD/X", pad + "\xF0\x9F\x8E\x99" + std::string(40, 'q'), 9);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->substr(179, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(split->substr(182, 1), "~");
    // The size reads back from every form, cut or not; a key without one gives none.
    for (const auto& key : {*whole, *cut, *split}) EXPECT_TRUE(device_take_key_size(key)) << key;
    EXPECT_EQ(device_take_key_size(*cut), 7u);
    EXPECT_EQ(device_take_key_size(*split), 9u);
    EXPECT_EQ(device_take_key_size("dev:AABBCCDDEEFF:RECORD/A.opus"), std::nullopt);
    EXPECT_EQ(device_take_key_size("dev:AABBCCDDEEFF:RECORD/A.opus:"), std::nullopt);
}

// Every file of a recorder has a key of its own, whatever listings the files come in: files whose
// canonical recorder paths agree (RECORD and record; a name with and without .opus; a lone name)
// are told apart by their own paths, and the recorder's own names keep the key they always had.
TEST(ImportKeys, EveryFileOfARecorderHasAKeyOfItsOwn) {
    struct Case {
        std::string dir, name, key;
    };
    const Case cases[] = {
        {"RECORD", "REC_x.opus", "dev:AABBCCDDEEFF:RECORD/REC_x.opus:9"},
        {"record", "REC_x.opus", "dev:AABBCCDDEEFF:record/REC_x.opus:9"},
        {"RECORD", "REC_y", "dev:AABBCCDDEEFF:RECORD/REC_y:9"},
        {"RECORD", "REC_y.opus", "dev:AABBCCDDEEFF:RECORD/REC_y.opus:9"},
        {"record", "REC_z.opus", "dev:AABBCCDDEEFF:record/REC_z.opus:9"},
        {"RECORD", "REC_z.opus", "dev:AABBCCDDEEFF:RECORD/REC_z.opus:9"},
        {"", "REC_z.opus", "dev:AABBCCDDEEFF:/REC_z.opus:9"},
        {"a\\RECORD", "REC_z", "dev:AABBCCDDEEFF:a\\RECORD/REC_z:9"},
    };
    std::set<std::string> keys;
    for (const auto& c : cases) {
        const auto key = device_take_key("aa:bb:cc:dd:ee:ff", c.dir, c.name, 9);
        EXPECT_EQ(key, c.key) << c.dir << "/" << c.name;
        keys.insert(key.value_or(""));
    }
    EXPECT_EQ(keys.size(), std::size(cases));
}

}  // namespace keys_test
}  // namespace velto::core::velto_import
