/*
 * Covers the life of a speech model update on disk: its signed description, the swap into the
 * update folder, the clean-up after an interrupted swap, and the check that decides whether an
 * installed update is used. The folders hand over in order, from tmp-update to update, with
 * update-old holding the previous one in between. A rejected file remembers the highest version
 * that was dropped. An update refused for its contents is deleted, while one that cannot be read
 * is kept.
 */
#include "core/update/model_update.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/minisign_key.h"
#include "tests/support/temp_dir.h"

namespace velto::core::update {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Digest and size are taken from the same model text, so the description fits that text unless
// bytes is given.
std::string meta_json(std::uint64_t version, const std::string& model, std::uint32_t api = 1,
                      std::optional<std::uint64_t> bytes = std::nullopt) {
    return fmt::format(R"({{"modelVersion": {}, "speechApi": {}, "sha256": "{}", "bytes": {}}})", version, api,
                       core::base::sha256_hex(model), bytes.value_or(model.size()));
}

TEST(ParseMetaTest, ReadsADescription) {
    // Field order, surrounding spaces and an unknown field, here a list, do not matter.
    const auto meta = parse_meta(R"( {"sha256": ")" + std::string(64, 'a') +
                                 R"(", "bytes": 10, "speechApi": 1, "modelVersion": 3, "note": [1]} )");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->model_version, 3u);
    EXPECT_EQ(meta->speech_api, 1u);
    EXPECT_EQ(meta->bytes, 10u);
}

TEST(ParseMetaTest, RefusesWhatIsNotAModelDescription) {
    const std::string digest(64, 'b');
    // The values are pasted in as raw JSON, so strings must bring their own quotes, as q does.
    // This is what lets a row put a number where a string belongs.
    const auto json = [&](std::string version, std::string api, std::string sha, std::string bytes) {
        return fmt::format(R"({{"modelVersion": {}, "speechApi": {}, "sha256": {}, "bytes": {}}})", version, api, sha,
                           bytes);
    };
    const std::string q = "\"" + digest + "\"";
    struct Case {
        std::string json;
        std::string text;  // whole text, or a prefix ending in ": "
    } cases[] = {
        {json("2", "1", "\"" + std::string(64, 'B') + "\"", "10"), "model.json is not a model description"},
        {json("2", "1", "\"" + std::string(63, 'b') + "\"", "10"), "model.json is not a model description"},
        {json("2", "1", q, "3000000000"), "model.json is not a model description"},
        {json("2", "1", q, "0"), "model.json is not a model description"},
        {json("0", "1", q, "10"), "model.json is not a model description"},
        {R"({"modelVersion": 2, "speechApi": 1, "sha256": ")" + digest + R"("})", "model.json: missing field `bytes`"},
        {json("2", "4294967296", q, "10"), "model.json: number too large for `speechApi`"},
        {json("-2", "1", q, "10"), "model.json: invalid type for `modelVersion`"},
        {json("2", "1", "5", "10"), "model.json: invalid type for `sha256`"},
        {R"({"modelVersion": 2, "modelVersion": 3})", "model.json: "},
        {json("2", "1", q, "10") + " x", "model.json: "},
    };
    for (const auto& c : cases) {
        const auto r = parse_meta(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().kind, UpdateError::Kind::NotAccepted);
        EXPECT_TRUE(r.error().text.starts_with(c.text)) << c.json << " gave " << r.error().text;
    }
}

TEST(RejectedTest, ReadsOnlyPlainNumbers) {
    test::TempDir dir;
    // With no rejected file the answer is 0, the same as for text that is not a number.
    EXPECT_EQ(read_rejected(dir.path()), 0u);
    struct Case {
        const char* text;
        // Surrounding blanks and a single plus sign are accepted. The largest 64-bit value is read
        // as it is, and one more gives 0 rather than wrapping or being capped.
        std::uint64_t want;
    } cases[] = {
        {" +12 \n", 12},
        {"-3", 0},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"++1", 0},
        {"1 2", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
    };
    for (const auto& c : cases) {
        write_text(dir / "rejected", c.text);
        EXPECT_EQ(read_rejected(dir.path()), c.want) << c.text;
    }
}

TEST(RejectedTest, RejectKeepsTheHighestVersionAndRemovesTheUpdate) {
    test::TempDir dir;
    write_text(dir / "update" / "model.bin", "x");
    reject(dir.path(), 5);
    EXPECT_EQ(read_text(dir / "rejected"), "5");
    EXPECT_FALSE(fs::exists(dir / "update"));
    // Rejecting version 5 must not lower a recorded 9, or versions 6 to 9 could come back. The
    // update folder is removed all the same.
    write_text(dir / "rejected", "9");
    write_text(dir / "update" / "model.bin", "x");
    reject(dir.path(), 5);
    EXPECT_EQ(read_text(dir / "rejected"), "9");
    EXPECT_FALSE(fs::exists(dir / "update"));
}

TEST(InstallTest, SwapsFoldersAndRollsBack) {
    test::TempDir dir;
    write_text(dir / "tmp-update" / "model.bin", "one");
    ASSERT_TRUE(install(dir.path(), dir / "tmp-update"));
    EXPECT_EQ(read_text(dir / "update" / "model.bin"), "one");

    write_text(dir / "tmp-update" / "model.bin", "two");
    // A leftover update-old from an earlier run must not block the swap, which needs that name for
    // the folder it moves aside.
    write_text(dir / "update-old" / "stale", "x");
    ASSERT_TRUE(install(dir.path(), dir / "tmp-update"));
    EXPECT_EQ(read_text(dir / "update" / "model.bin"), "two");
    EXPECT_FALSE(fs::exists(dir / "update-old"));
    EXPECT_FALSE(fs::exists(dir / "tmp-update"));

    // The second rename fails: the installed update is put back.
    const auto failed = install(dir.path(), dir / "tmp-missing");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, UpdateError::Kind::Disk);
    EXPECT_EQ(read_text(dir / "update" / "model.bin"), "two");
    EXPECT_FALSE(fs::exists(dir / "update-old"));
}

TEST(TidyFoldersTest, FinishesCutOffInstalls) {
    test::TempDir dir;
    // The state after an install cut off between its two renames: no update folder, the previous
    // one still set aside. The previous one is put back, and tmp-update is dropped as it may be
    // incomplete.
    write_text(dir / "tmp-update" / "model.bin", "partial");
    write_text(dir / "update-old" / "model.bin", "previous");
    tidy_folders(dir.path());
    EXPECT_FALSE(fs::exists(dir / "tmp-update"));
    EXPECT_FALSE(fs::exists(dir / "update-old"));
    EXPECT_EQ(read_text(dir / "update" / "model.bin"), "previous");

    // With an update folder in place, update-old is a mere leftover and is deleted without
    // touching the current model.
    write_text(dir / "update-old" / "model.bin", "older");
    tidy_folders(dir.path());
    EXPECT_FALSE(fs::exists(dir / "update-old"));
    EXPECT_EQ(read_text(dir / "update" / "model.bin"), "previous");
}

class CheckInstalledTest : public ::testing::Test {
protected:
    test::MinisignKey key;
    test::TempDir dir;
    const std::string model = "model weights";

    // The signature covers model.json alone; model.bin is tied to it through the digest and size
    // written there. Passing bin stores other bytes than the description promises.
    void make_update(const std::string& meta, const test::MinisignKey& signer, std::optional<std::string> bin = {}) {
        write_text(dir / "update" / "model.json", meta);
        write_text(dir / "update" / "model.json.sig", signer.sign(meta));
        write_text(dir / "update" / "model.bin", bin.value_or(model));
    }
    // The last argument is the version of the model in the app, so an update needs version 2 or
    // higher.
    std::optional<ModelCandidate> check() { return check_installed(dir.path(), key.public_key(), 1); }
};

TEST_F(CheckInstalledTest, SignedNewerUpdateIsACandidate) {
    velto::test::LogCapture logs;
    EXPECT_FALSE(check());  // no update folder: nothing, and nothing logged
    EXPECT_TRUE(logs.records().empty());
    make_update(meta_json(2, model), key);
    const auto c = check();
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (ModelCandidate{dir / "update" / "model.bin", core::base::sha256_hex(model), 2}));
}

// Each row breaks one condition and keeps the others valid, so its warning names the reason. In
// "cut short", 4 bytes are stored where the description says 13.
TEST_F(CheckInstalledTest, RefusedUpdatesAreRemoved) {
    test::MinisignKey other;
    struct Case {
        const char* name;
        std::string meta;
        const test::MinisignKey* signer;
        std::optional<std::string> bin;
        std::string warning;
    } cases[] = {
        {"not newer",
         meta_json(1, model),
         &key,
         {},
         "speech model update not used: not accepted: not newer than the model in the app"},
        {"newer app",
         meta_json(2, model, 2),
         &key,
         {},
         "speech model update not used: not accepted: built for a newer app"},
        {"cut short", meta_json(2, model), &key, model.substr(0, 4),
         "speech model update not used: not accepted: model has the wrong size"},
        {"other signer", meta_json(2, model), &other, {}, "speech model update not used: signature: "},
        {"not a description",
         R"({"modelVersion": 2})",
         &key,
         {},
         "speech model update not used: not accepted: model.json: missing field"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so a warning from an earlier row cannot satisfy this one.
        velto::test::LogCapture logs;
        make_update(c.meta, *c.signer, c.bin);
        EXPECT_FALSE(check()) << c.name;
        EXPECT_TRUE(logs.contains(c.warning)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "update")) << c.name;
    }
}

TEST_F(CheckInstalledTest, ReadFailuresKeepTheUpdate) {
    for (const char* missing : {"model.bin", "model.json.sig", "model.json"}) {
        velto::test::LogCapture logs;
        // Writes the three files anew in each round, which brings back the one removed in the
        // round before.
        make_update(meta_json(2, model), key);
        fs::remove(dir / "update" / missing);
        EXPECT_FALSE(check()) << missing;
        EXPECT_TRUE(logs.contains(std::string("speech model update could not be read, kept: disk: ") + missing + ": "))
            << missing;
        EXPECT_TRUE(fs::exists(dir / "update")) << missing;
    }
}

TEST_F(CheckInstalledTest, DroppedVersionsStayDropped) {
    write_text(dir / "rejected", "7");
    velto::test::LogCapture logs;
    // Version 7 is signed and newer than the app's model, so the recorded 7 is the sole reason to
    // refuse it. Version 8 lies above the record and passes.
    make_update(meta_json(7, model), key);
    EXPECT_FALSE(check());
    EXPECT_TRUE(logs.contains("speech model v7 not used: it was dropped before"));
    EXPECT_FALSE(fs::exists(dir / "update"));
    make_update(meta_json(8, model), key);
    ASSERT_TRUE(check());
    // Checking a second time gives the same candidate, as an accepted update stays in its folder.
    EXPECT_EQ(check()->version, 8u);
}

}  // namespace
}  // namespace velto::core::update
