/*
 * Runs XdgStartupEntries over two folders of a temporary directory, one for the person's entries
 * and one for the system's. The first test takes a single entry through writing, approval,
 * rewriting and deletion, each step relying on the file the one before left. The second plants
 * .desktop files by hand to pin down which ones read as a command, as absent or as an error.
 */
#include "platform/linux/startup_entries.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

// Turns a failed read into "<failed>" besides reporting it, so a caller expecting nullopt cannot
// mistake an error for an absent entry.
std::optional<std::string> ok(const std::expected<std::optional<std::string>, OsError>& read) {
    EXPECT_TRUE(read.has_value()) << (read ? std::string() : read.error().text);
    return read ? *read : std::optional<std::string>("<failed>");
}

// The length is passed because the literal holds zero bytes, at the first of which the string
// would otherwise end.
const std::string kEnabled("\x02\0\0\0\0\0\0\0\0\0\0\0", 12);
const std::string kDisabled("\x03\0\0\0\0\0\0\0\0\0\0\0", 12);

TEST(XdgStartupEntries, WriteReadApproveAndDelete) {
    test::TempDir dir;
    XdgStartupEntries entries(dir / "config/autostart", dir / "etc/autostart");
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, "velto")), std::nullopt);
    EXPECT_EQ(ok(entries.read_approval("velto")), std::nullopt);
    // An approval needs an entry to belong to; with none written yet the answer is Missing.
    EXPECT_EQ(entries.write_approval("velto", kEnabled), ApprovalList::Missing);

    // A line break in the command line must not add keys to the entry.
    const std::string line = "\"/opt/velto\\dir/velto\" --background\nHidden=true";
    ASSERT_TRUE(entries.write_run("velto", line).has_value());
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, "velto")), line);
    const std::string text = test::read_text(dir / "config/autostart/velto.desktop");
    // The backslash is doubled and the line break becomes the two characters \n, so Hidden=true
    // stays inside the Exec value.
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nName=velto\n"
              "Exec=\"/opt/velto\\\\dir/velto\" --background\\nHidden=true\nX-GNOME-Autostart-enabled=true\n");

    // The person's "disabled" survives a rewrite of the command line.
    ASSERT_EQ(entries.write_approval("velto", kDisabled), ApprovalList::Written);
    EXPECT_EQ(ok(entries.read_approval("velto")), kDisabled);
    ASSERT_TRUE(entries.write_run("velto", "\"/opt/velto\" --background").has_value());
    EXPECT_EQ(ok(entries.read_approval("velto")), kDisabled);
    ASSERT_EQ(entries.write_approval("velto", kEnabled), ApprovalList::Written);
    EXPECT_EQ(ok(entries.read_approval("velto")), kEnabled);

    ASSERT_TRUE(entries.delete_run(RunScope::CurrentUser, "velto").has_value());
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, "velto")), std::nullopt);
    // Deleting what is not there succeeds, in both scopes.
    EXPECT_TRUE(entries.delete_run(RunScope::CurrentUser, "velto").has_value());
    EXPECT_TRUE(entries.delete_run(RunScope::AllUsers, "velto").has_value());
}

TEST(XdgStartupEntries, SystemEntriesHiddenEntriesAndBrokenOnes) {
    test::TempDir dir;
    XdgStartupEntries entries(dir / "user", dir / "system");
    test::write_text(dir / "system/velto.desktop",
                     "# made by an installer\n[Desktop Entry]\nName=velto\nExec = /usr/bin/velto --background\n"
                     "[Desktop Action x]\nExec=other\n");
    // Spaces around the equals sign are dropped, and the Exec of the later group does not replace
    // the first.
    EXPECT_EQ(ok(entries.read_run(RunScope::AllUsers, "velto")), "/usr/bin/velto --background");
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, "velto")), std::nullopt);

    test::write_text(dir / "user/velto.desktop", "[Desktop Entry]\nExec=/usr/bin/velto\nHidden=true\n");
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, "velto")), std::nullopt);

    // An entry without Exec is an error, unlike a hidden one, which reads as absent.
    test::write_text(dir / "user/velto.desktop", "[Desktop Entry]\nName=velto\n");
    EXPECT_FALSE(entries.read_run(RunScope::CurrentUser, "velto").has_value());
}

}  // namespace
}  // namespace velto::platform
