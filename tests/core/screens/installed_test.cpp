#include "core/screens/installed.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/log_capture.h"
#include "tests/support/minisign_key.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"

namespace velto::core::screens {
namespace {

namespace fs = std::filesystem;

// One folder under "screens": its name, the version its index names, and what is wrong with it.
struct Folder {
    std::string name;
    std::uint64_t index_version = 0;
    bool bad_signature = false;
    std::uint32_t screens_api = 1;
    std::string pack_extra;  // bytes after the files
};

// Reads fail as a held file does for everything inside one folder.
class HeldFolder final : public store::FileOps {
public:
    explicit HeldFolder(fs::path held) : held_(std::move(held)) {}
    std::expected<std::string, base::ReadError> read(const fs::path& path,
                                                     std::uint64_t limit = base::kReadLimit) const override {
        if (path.parent_path() == held_)
            return std::unexpected(base::ReadError{base::ReadFailure::Unreadable, "held by another process",
                                                   std::make_error_code(std::errc::device_or_resource_busy)});
        return store::FileOps::read(path, limit);
    }

private:
    fs::path held_;
};

class InstalledPacks : public ::testing::Test {
protected:
    test::TempDir dir{"velto-installed"};
    fs::path screens = dir.path() / "screens";
    test::MinisignKey key;

    void make(const Folder& f) {
        const auto folder = screens / f.name;
        auto files = test::sample_pack_files();
        const auto pack = test::write_test_pack(folder, files, f.index_version, f.screens_api);
        test::write_text(folder / "index.json", pack.index_text);
        test::write_text(folder / "index.json.sig",
                         key.sign(f.bad_signature ? pack.index_text + " " : pack.index_text));
        if (!f.pack_extra.empty()) {
            std::string bytes = test::read_text(pack.pack) + f.pack_extra;
            test::write_text(pack.pack, bytes);
        }
    }
    std::set<std::string> left() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(screens)) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(InstalledPacks, TheNewestUsableFolderIsChosenAndTheRestTidied) {
    struct Case {
        std::string what;
        std::vector<Folder> folders;
        std::uint64_t app_version;
        std::uint64_t chosen;  // 0: none
        std::set<std::string> left;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a bad signature on the newest",
         {{"v10", 10}, {"v9", 9}, {"v11", 11, true}},
         5,
         10,
         {"v10"},
         "screens pack v11 not used: signature: "},
        {"an index of another version", {{"v12", 13}}, 5, 0, {}, "v12 not used: not accepted: version differs"},
        {"not newer than the app's", {{"v7", 7}}, 7, 0, {}, "not accepted: not newer than the pack in the app"},
        {"for a newer app", {{"v8", 8, false, 2}}, 5, 0, {}, "not accepted: built for a newer app"},
        {"a pack one byte long too many",
         {{"v8", 8, false, 1, "x"}},
         5,
         0,
         {},
         "not accepted: pack has the wrong size"},
        {"names that are no version folders, unfinished downloads",
         {{"v", 1},
          {"v-3", 3},
          {"vx", 3},
          {"version", 3},
          {"v18446744073709551616", 3},
          {"tmp-", 3},
          {"tmp-123", 3},
          {"v+6", 6}},
         5,
         6,
         {"v", "v-3", "vx", "version", "v18446744073709551616", "v+6"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(screens);
        for (const auto& f : c.folders) make(f);
        test::LogCapture log;
        const auto chosen = find_installed(screens, key.public_key(), c.app_version);
        EXPECT_EQ(chosen ? chosen->version : 0, c.chosen);
        if (chosen) {
            EXPECT_EQ(chosen->pack.filename(), "pack.bin");
            EXPECT_EQ(chosen->index_text, test::read_text(chosen->pack.parent_path() / "index.json"));
        }
        EXPECT_EQ(left(), c.left);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
    }
    EXPECT_FALSE(find_installed(dir.path() / "none", key.public_key(), 0));
}

TEST_F(InstalledPacks, AFolderThatCannotBeReadStaysForALaterStart) {
    make({"v11", 11});
    make({"v10", 10});
    HeldFolder held(screens / "v11");
    test::LogCapture log;
    const auto chosen = find_installed(screens, key.public_key(), 5, held);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->version, 10u);
    EXPECT_EQ(left(), (std::set<std::string>{"v10", "v11"}));
    EXPECT_TRUE(log.contains("screens pack v11 could not be read, kept: disk: index.json: "));
    // Once it reads, the next start takes it and the older one goes.
    EXPECT_EQ(find_installed(screens, key.public_key(), 5)->version, 11u);
    EXPECT_EQ(left(), (std::set<std::string>{"v11"}));
}

TEST_F(InstalledPacks, MissingFilesSummariesAndPruning) {
    EXPECT_EQ(file_error("pack.bin", std::make_error_code(std::errc::no_such_file_or_directory)),
              update::UpdateError::not_accepted("pack.bin is missing"));
    EXPECT_EQ(file_error("index.json", std::make_error_code(std::errc::permission_denied)).kind,
              update::UpdateError::Kind::Disk);

    EXPECT_EQ(*index_summary(R"({"files":[]})"), (IndexSummary{0, 0, 0}));
    EXPECT_EQ(*index_summary(R"({"files":[{"name":"/a","offset":4,"len":6,"sha256":""},)"
                             R"({"name":"/b","offset":0,"len":3,"sha256":""}],"packVersion":9,"screensApi":1})"),
              (IndexSummary{9, 10, 1}));
    EXPECT_EQ(index_summary(R"({"files":[{"name":"/a","offset":18446744073709551615,"len":2,"sha256":""}]})")->size,
              18446744073709551615u);
    EXPECT_FALSE(index_summary(R"({"files":[],"files":[]})"));

    for (const auto* name : {"v3", "v4", "v5", "tmp-6", "other"}) fs::create_directories(screens / name);
    test::write_text(screens / "v2", "a file, not a folder");
    remove_old_packs(screens, {3, 5});
    EXPECT_EQ(left(), (std::set<std::string>{"v2", "v3", "v5", "tmp-6", "other"}));
    remove_unfinished(screens);
    EXPECT_EQ(left(), (std::set<std::string>{"v2", "v3", "v5", "other"}));
}

}  // namespace
}  // namespace velto::core::screens
