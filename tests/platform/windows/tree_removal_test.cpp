#include "platform/tree_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path = fs::temp_directory_path() / test::run_name("velto-tree-");
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(WindowsTreeRemoval, NestedFoldersAndAReadOnlyFileGo) {
    Folder dir;
    const auto tree = dir.path / "EBWebView";
    write(tree / "Default" / "Local Storage" / "leveldb" / "000003.log");
    write(tree / "Default" / "Cookies");
    write(tree / "locked.dat");
    ASSERT_TRUE(SetFileAttributesW((tree / "locked.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(remove_tree_entries(tree), std::error_code());
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(remove_tree_entries(tree), std::errc::no_such_file_or_directory);
}

TEST(WindowsTreeRemoval, ALinkToAFolderOutsideIsRemovedAndItsTargetStays) {
    Folder dir;
    const auto tree = dir.path / "EBWebView";
    const auto outside = dir.path / "outside";
    write(outside / "keep.txt");
    fs::create_directories(tree);
    if (!CreateSymbolicLinkW((tree / "link-out").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "this system makes no folder links here (" << GetLastError() << ")";
    EXPECT_EQ(remove_tree_entries(tree), std::error_code());
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// The walk works through the folder it holds, not by its name: a folder moved away while it is held
// is still the one listed and emptied, and what another program put at the old name is untouched.
TEST(WindowsTreeRemoval, AHeldFolderIsWorkedOnWhereverItsNameGoes) {
    Folder dir;
    const auto ours = dir.path / "dictations";
    write(ours / "1.json");
    fs::create_directories(ours / "inner");
    auto held = OpenFolder::open(ours);
    ASSERT_TRUE(held) << held.error().message();
    const auto moved = dir.path / "dictations-moved";
    if (!MoveFileExW(ours.c_str(), moved.c_str(), 0))
        GTEST_SKIP() << "this system moves no folder that is held open (" << GetLastError() << ")";
    write(ours / "1.json");  // the person's, at the old name
    const auto entries = held->entries();
    ASSERT_TRUE(entries) << entries.error().message();
    std::set<std::wstring> names;
    for (const auto& e : *entries) names.insert(e.name.wstring() + (e.kind == TreeEntry::Directory ? L"/" : L""));
    EXPECT_EQ(names, (std::set<std::wstring>{L"1.json", L"inner/"}));
    EXPECT_EQ(held->remove_file("1.json"), std::error_code());
    EXPECT_EQ(held->remove_directory("inner"), std::error_code());
    // Whatever happens to the held folder's entries, the person's file at the old name stays.
    EXPECT_TRUE(fs::exists(ours / "1.json"));
    // A name is one name inside the folder, never a path out of it.
    EXPECT_EQ(held->remove_file("..\\dictations\\1.json"), std::errc::invalid_argument);
    EXPECT_TRUE(fs::exists(ours / "1.json"));
    // Wine marks the entries for removal but removes nothing of a folder that moved after it was
    // opened; Windows removes them from the folder where it now is.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "wine removes nothing of a held folder that moved";
    EXPECT_FALSE(fs::exists(moved / "1.json"));
    EXPECT_FALSE(fs::exists(moved / "inner"));
}

}  // namespace
}  // namespace velto::platform
