#include "platform/tree_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace velto::platform
