// The Windows form of the file door on reparse points: a symbolic link at a temporary name is
// never opened (so never emptied), a junction in place of a folder is never walked or emptied
// through, and removing it removes the junction alone.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/file.h"
#include "platform/tree_removal.h"
#include "platform/windows/file_checks.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

struct ReparseFolder {
    fs::path path = fs::temp_directory_path() / test::run_name("velto-reparse-");
    ReparseFolder() { fs::create_directories(path); }
    ~ReparseFolder() { (void)remove_tree_entries(path); }
};

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A junction at `at` (an empty folder made here) to the folder `target`, as mklink /J makes one.
bool make_junction(const fs::path& at, const fs::path& target) {
    if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
    const HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    // REPARSE_DATA_BUFFER's mount-point form: tag, lengths, then both names with their zeros.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<char> buffer(8 + 8 + names);
    auto put16 = [&](std::size_t at16, std::size_t v) {
        const auto w = static_cast<WORD>(v);
        std::memcpy(buffer.data() + at16, &w, 2);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, 8 + names);                                   // ReparseDataLength
    put16(8, 0);                                           // SubstituteNameOffset
    put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
    put16(14, print.size() * sizeof(wchar_t));             // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(at.c_str());
    return ok;
}

TEST(WindowsFileReparse, ALinkAtATemporaryNameIsNeverOpenedOrEmptied) {
    ReparseFolder dir;
    const fs::path theirs = dir.path / "secret.txt";
    std::ofstream(theirs, std::ios::binary) << "my secret";
    const fs::path temp = dir.path / "abc.tmp";
    if (!CreateSymbolicLinkW(temp.c_str(), theirs.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no symbolic link (error " << GetLastError() << ")";
    // Wine makes one that is no reparse point or leads nowhere: the faked test below stands for it.
    const DWORD attributes = GetFileAttributesW(temp.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        contents(temp) != "my secret")
        GTEST_SKIP() << "this system's symbolic link is not a reparse point that leads to its target";
    for (const OpenMode mode : {OpenMode::Read, OpenMode::CreateTruncate, OpenMode::TruncateExisting, OpenMode::Append,
                                OpenMode::WriteExisting}) {
        auto file = File::open(temp, mode);
        ASSERT_FALSE(file) << static_cast<int>(mode);
        EXPECT_EQ(file.error(), std::errc::too_many_symbolic_link_levels) << file.error().message();
    }
    EXPECT_EQ(contents(theirs), "my secret");
    // Writing the name sets the link itself aside and makes velto's file there.
    EXPECT_EQ(write_replacing(temp, "sealed"), std::error_code());
    EXPECT_EQ(contents(theirs), "my secret");
    EXPECT_EQ(contents(temp), "sealed");
}

TEST(WindowsFileReparse, AJunctionInPlaceOfAFolderIsNeitherEmptiedNorFollowed) {
    ReparseFolder dir;
    const fs::path person = dir.path / "Documents";
    fs::create_directories(person);
    std::ofstream(person / "thesis.docx", std::ios::binary) << "chapter one";
    const fs::path linked = dir.path / "dictation-totals";
    if (!make_junction(linked, person))
        GTEST_SKIP() << "this system makes no junction (error " << GetLastError() << ")";
    auto status = path_status(linked, FollowLinks::No);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, PathKind::Link);
    // Opened as a file it is refused; removed, the junction goes and the folder it led to stays.
    EXPECT_FALSE(File::open(linked, OpenMode::CreateTruncate));
    EXPECT_EQ(remove_entry(linked), std::error_code());
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    EXPECT_TRUE(fs::exists(person / "thesis.docx"));
}

// What wine cannot make, handed to the door's checks as a handle's information would give it.
TEST(WindowsFileReparse, TheChecksRefuseAReparsePointAFolderAndASecondNameAsOpenedInformationShowsThem) {
    using windows_file::refused_open;
    constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
    constexpr DWORD kJunction = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    const OpenMode every[] = {
        OpenMode::Read,           OpenMode::ReadWrite,       OpenMode::WriteExisting, OpenMode::TruncateExisting,
        OpenMode::CreateTruncate, OpenMode::CreateExclusive, OpenMode::Append};
    for (const OpenMode mode : every) {
        EXPECT_EQ(refused_open(kReparse, 1, mode, FollowLinks::No), std::errc::too_many_symbolic_link_levels);
        EXPECT_EQ(refused_open(kJunction, 1, mode, FollowLinks::No), std::errc::too_many_symbolic_link_levels);
        EXPECT_EQ(refused_open(kReparse, 1, mode, FollowLinks::Yes), std::error_code());
        EXPECT_EQ(refused_open(FILE_ATTRIBUTE_DIRECTORY, 1, mode, FollowLinks::No), std::errc::is_a_directory);
        // Every mode that writes into the file that is there; a name made new has only its own.
        const bool changes = mode != OpenMode::Read && mode != OpenMode::CreateExclusive;
        EXPECT_EQ(refused_open(FILE_ATTRIBUTE_ARCHIVE, 2, mode, FollowLinks::No),
                  changes ? std::make_error_code(std::errc::too_many_links) : std::error_code());
    }
    // A junction or a folder's symbolic link is a link to the walks, never a folder to go into.
    EXPECT_EQ(windows_file::kind_of(kJunction), PathKind::Link);
    EXPECT_EQ(windows_file::kind_of(kReparse), PathKind::Link);
    EXPECT_EQ(windows_file::kind_of(FILE_ATTRIBUTE_DIRECTORY), PathKind::Directory);
}

}  // namespace
}  // namespace velto::platform
