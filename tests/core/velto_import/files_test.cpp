#include "core/velto_import/files.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::velto_import {
namespace files_test {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

Row a_row(const std::string& name) {
    return Row::from_listing("u1", "AABBCCDDEEFF", ListedFile{"REC", name, 3}, std::nullopt, {}, 1);
}

TEST(ImportFiles, FoldersAndKeptCopiesAreNamedOnlyFromTheirForms) {
    const fs::path data = "/data";
    EXPECT_EQ(import_folder(data, "u1"), data / "velto-imports" / owner_tag("u1"));
    const auto id = a_row("A.dat").id;
    EXPECT_EQ(kept_copy_path("/f", id), fs::path("/f/audio") / (id + ".velto-audio"));
    for (const auto& bad :
         std::vector<std::string>{"../../../etc/passwd", std::string(32, 'A'), id.substr(1), id + "0", ""})
        EXPECT_EQ(kept_copy_path("/f", bad), std::nullopt) << bad;
}

TEST(ImportFiles, ListsAreWrittenWholeAndADamagedOneIsMovedAsideNeverWrittenOver) {
    test::TempDir dir("velto-import");
    test::FaultyFileOps ops;
    const fs::path folder = dir / "velto-imports" / "user-x";
    const fs::path rows = folder / "rows.json";

    // The folders are made on the first write.
    ASSERT_FALSE(Row::write_list(ops, rows, {}));
    EXPECT_EQ(test::read_text(rows), "[]");
    EXPECT_EQ(read_rows(ops, rows).value(), std::vector<Row>{});
    ASSERT_FALSE(Row::write_list(ops, rows, {a_row("A.dat"), a_row("B.dat")}));
    EXPECT_EQ(read_rows(ops, rows)->size(), 2u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"rows.json"});

    // A failed rename keeps the old file and leaves no temporary one.
    ops.fail(Op::Rename, "rows.json.new");
    EXPECT_TRUE(Row::write_list(ops, rows, {}));
    ops.heal();
    EXPECT_EQ(read_rows(ops, rows)->size(), 2u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"rows.json"});

    // A file that does not parse is moved aside and reads as empty; the next write keeps it.
    test::write_text(rows, test::read_text(rows) + "x");
    const std::string damaged = test::read_text(rows);
    test::LogCapture log;
    EXPECT_EQ(read_rows(ops, rows).value(), std::vector<Row>{});
    EXPECT_TRUE(log.contains("rows.json does not read: it is moved aside"));
    ASSERT_FALSE(Row::write_list(ops, rows, {a_row("C.dat")}));
    auto in_folder = names_in(folder);
    ASSERT_EQ(in_folder.size(), 2u);
    EXPECT_TRUE(in_folder[1].starts_with("rows.json.unreadable-")) << in_folder[1];
    EXPECT_EQ(test::read_text(folder / in_folder[1]), damaged);
    EXPECT_EQ(read_rows(ops, rows)->size(), 1u);

    // One that cannot be read at all, and cannot be moved aside either: the read fails, so no
    // caller writes over it.
    ops.fail(Op::Read, "rows.json", std::errc::io_error);
    ops.fail(Op::RenameNoReplace, "rows.json");
    EXPECT_FALSE(read_rows(ops, rows).has_value());
    EXPECT_TRUE(fs::exists(rows));
    ops.heal();
    ops.fail(Op::Read, "rows.json", std::errc::io_error);
    EXPECT_EQ(read_rows(ops, rows).value(), std::vector<Row>{});  // moved aside this time
    ops.heal();
    in_folder = names_in(folder);
    ASSERT_EQ(in_folder.size(), 2u);
    EXPECT_TRUE(in_folder[0].starts_with("rows.json.unreadable-"));
    EXPECT_TRUE(in_folder[1].starts_with("rows.json.unreadable-"));

    // The other lists follow the same rules.
    const fs::path groups = folder / "take-groups.json";
    test::write_text(groups, R"([{"names":["a","b"]}])");
    EXPECT_EQ(read_take_groups(ops, groups).value(), std::vector<TakeGroup>{});
    EXPECT_FALSE(fs::exists(groups));
    ASSERT_FALSE(Waiting::write_list(ops, folder / "leaving.json", {}));
    EXPECT_EQ(read_waiting(ops, folder / "leaving.json").value(), std::vector<Waiting>{});
}

TEST(ImportFiles, TheAnsweredFlagAndTheLedger) {
    test::TempDir dir("velto-import");
    test::FaultyFileOps ops;
    const fs::path flag = dir / "leaving-answered.json";
    EXPECT_FALSE(read_json_flag(ops, flag));
    for (const auto& [text, value] : std::vector<std::pair<std::string, bool>>{
             {" true\n", true}, {"\"true\"", false}, {"1", false}, {"false", false}, {"true x", false}}) {
        test::write_text(flag, text);
        EXPECT_EQ(read_json_flag(ops, flag), value) << text;
    }
    ASSERT_FALSE(write_json_flag(ops, flag, true));
    EXPECT_TRUE(read_json_flag(ops, flag));

    const fs::path path = dir / "ledger.txt";
    EXPECT_TRUE(read_ledger(ops, path)->keys.empty());
    test::write_text(path, "b\n\n  a  \nb\r\n");
    auto ledger = read_ledger(ops, path).value();
    EXPECT_EQ(ledger.keys, (std::set<std::string>{"a", "b"}));
    ASSERT_TRUE(write_ledger(ops, ledger, "c"));
    EXPECT_EQ(test::read_text(path), "a\nb\nc\n");
    // A key already held writes nothing, even when the file has gone since.
    fs::remove(path);
    ASSERT_TRUE(write_ledger(ops, ledger, "a"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(write_ledger(ops, ledger, "x\ry").error(), "a ledger key is one line");
    EXPECT_EQ(write_ledger(ops, ledger, "x\ny").error(), "a ledger key is one line");
    // A failed write takes the key out again.
    ops.fail(Op::Write, "ledger.txt.new");
    EXPECT_FALSE(write_ledger(ops, ledger, "d"));
    EXPECT_FALSE(ledger.keys.contains("d"));
    ops.heal();
}

// A ledger or a removal list that does not read whole is set aside with its bytes and read as the
// lines of it that read, which go back under its name: the import goes on. Only one that cannot be
// moved aside fails the read, so that no caller writes over it.
TEST(ImportFiles, ALedgerOrRemovalListThatDoesNotReadIsSetAsideAndItsReadableLinesGoOn) {
    const std::string id(32, 'a');
    struct Case {
        std::string what;
        std::string file;
        std::function<bool(const fs::path&)> plant;
        std::set<std::string> read;
    };
    const std::vector<Case> cases{
        {"a line not UTF-8",
         "ledger.txt",
         [](const fs::path& p) {
             test::write_text(p, "a\n\xff\nb\n");
             return true;
         },
         {"a", "b"}},
        {"a link",
         "ledger.txt",
         [](const fs::path& p) {
             test::write_text(p.parent_path() / "elsewhere", "x\n");
             return test::try_link(p.parent_path() / "elsewhere", p);
         },
         {}},
        {"a folder", "ledger.txt", [](const fs::path& p) { return fs::create_directories(p / "inside"); }, {}},
        {"a line that is no row id",
         "removed.txt",
         [&](const fs::path& p) {
             test::write_text(p, id + "\n../../x\n");
             return true;
         },
         {id}},
        {"a link",
         "removed.txt",
         [](const fs::path& p) {
             test::write_text(p.parent_path() / "elsewhere", "x\n");
             return test::try_link(p.parent_path() / "elsewhere", p);
         },
         {}},
        {"a folder", "removed.txt", [](const fs::path& p) { return fs::create_directories(p); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.what);
        test::TempDir dir("velto-import");
        test::FaultyFileOps ops;
        const fs::path path = dir / c.file;
        if (!c.plant(path)) continue;  // wine makes no links
        const auto before = files_set_aside();
        test::LogCapture log;
        const auto keys_in = [&]() -> std::expected<std::set<std::string>, std::error_code> {
            if (c.file != "ledger.txt") return read_removed_ids(ops, dir.path());
            auto ledger = read_ledger(ops, path);
            if (!ledger) return std::unexpected(ledger.error());
            return ledger->keys;
        };
        const auto read = keys_in();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.read);
        EXPECT_EQ(files_set_aside(), before + 1);
        EXPECT_TRUE(log.contains(c.file + " does not read: it is moved aside"));
        // What was there keeps its bytes under a name of its own; what read is back under the name.
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(c.file + ".unreadable-")) ++aside;
        EXPECT_EQ(aside, 1u);
        if (fs::exists(dir / "elsewhere")) {
            EXPECT_EQ(test::read_text(dir / "elsewhere"), "x\n");
        }
        if (c.read.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        } else {
            EXPECT_EQ(keys_in().value(), c.read);
            EXPECT_EQ(files_set_aside(), before + 1);
        }
    }
    // One that cannot be moved aside is left as it is, and the read fails.
    test::TempDir dir("velto-import");
    test::FaultyFileOps ops;
    test::write_text(dir / "ledger.txt", "\xff\n");
    ops.fail(Op::RenameNoReplace, "ledger.txt");
    EXPECT_FALSE(read_ledger(ops, dir / "ledger.txt").has_value());
    EXPECT_EQ(test::read_text(dir / "ledger.txt"), "\xff\n");
}

// take-groups.json is written with a copy beside it: a list that does not read (bytes that do not
// parse, a link, a folder) is set aside and its groups come back from the copy, so that the takes
// of a paused recording that wait are not split for it. Other lists of groups have no copy.
TEST(ImportFiles, TakeGroupsThatDoNotReadComeBackFromTheirCopy) {
    const std::vector<TakeGroup> kept{{{"A.dat", "B.dat"}, 7, 60'000}};
    for (const auto& damage : std::vector<std::function<bool(const fs::path&)>>{
             [](const fs::path& p) {
                 test::write_text(p, "[{\"names\":");
                 return true;
             },
             [](const fs::path& p) {
                 fs::remove(p);
                 return test::try_link(p.parent_path() / "take-groups-copy.json", p);
             },
             [](const fs::path& p) {
                 fs::remove(p);
                 return fs::create_directories(p);
             }}) {
        test::TempDir dir("velto-import");
        test::FaultyFileOps ops;
        const fs::path path = dir / "take-groups.json";
        ASSERT_FALSE(TakeGroup::write_list(ops, path, kept));
        EXPECT_EQ(test::read_text(copy_beside(path)), test::read_text(path));
        if (!damage(path)) continue;  // wine makes no links
        EXPECT_EQ(read_take_groups(ops, path).value(), kept);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        // The next write puts the list back under its name.
        ASSERT_FALSE(TakeGroup::write_list(ops, path, kept));
        EXPECT_EQ(read_take_groups(ops, path).value(), kept);
    }
    test::TempDir dir("velto-import");
    test::FaultyFileOps ops;
    const fs::path other = dir / "take-groups-unwritten.json";
    ASSERT_FALSE(TakeGroup::write_list(ops, other, kept));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take-groups-unwritten.json"});
}

// ledger.txt is written with a copy beside it: a ledger that does not read whole (a link, a folder,
// a line that is not UTF-8) is read with the keys of its copy, which go back under its
// name, so that a recording removed earlier and still on the recorder is not imported for it.
TEST(ImportFiles, ALedgerThatDoesNotReadComesBackWithTheKeysOfItsCopy) {
    struct Case {
        std::string what;
        std::function<bool(const fs::path&)> damage;
        std::set<std::string> read;
    };
    const std::vector<Case> cases{
        {"a line not UTF-8",
         [](const fs::path& p) {
             test::write_text(p, "late\n\xff\n");
             return true;
         },
         {"a", "b", "late"}},
        {"a link",
         [](const fs::path& p) {
             fs::remove(p);
             return test::try_link(p.parent_path() / "ledger-copy.txt", p);
         },
         {"a", "b"}},
        {"a folder",
         [](const fs::path& p) {
             fs::remove(p);
             return fs::create_directories(p / "inside");
         },
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("velto-import");
        test::FaultyFileOps ops;
        const fs::path path = dir / "ledger.txt";
        Ledger ledger{path, {}};
        ASSERT_TRUE(write_ledger_keys(ops, ledger, {"a", "b"}));
        EXPECT_EQ(test::read_text(copy_beside(path)), "a\nb\n");
        if (!c.damage(path)) continue;  // wine makes no links
        EXPECT_EQ(read_ledger(ops, path).value().keys, c.read);
        // The keys are back under the ledger's name; the next write keeps both files whole.
        EXPECT_EQ(read_ledger(ops, path).value().keys, c.read);
        auto again = read_ledger(ops, path).value();
        ASSERT_TRUE(write_ledger(ops, again, "c"));
        EXPECT_EQ(test::read_text(path), test::read_text(copy_beside(path)));
    }
    // A copy that cannot be written leaves the ledger's own write standing.
    test::TempDir dir("velto-import");
    test::FaultyFileOps ops;
    Ledger ledger{dir / "ledger.txt", {}};
    ops.fail(Op::Write, "ledger-copy.txt.new");
    ASSERT_TRUE(write_ledger(ops, ledger, "a"));
    EXPECT_EQ(test::read_text(dir / "ledger.txt"), "a\n");
}

}  // namespace files_test
}  // namespace velto::core::velto_import
