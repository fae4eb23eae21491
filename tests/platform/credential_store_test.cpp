/*
 * Tests a credential store that keeps each item as one sealed file in a private folder. The item's
 * two names are joined into a target, the target is encoded into a file name, and a sealer with
 * its key in a file seals the value. Reads answer with the value or nothing, so a missing, foreign
 * or damaged file looks the same to the caller, while writes and removals report errors. The tests
 * also look at the folder directly, at its modes, names and bytes.
 */
#include "platform/linux/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr CredentialItem kItem{"session", "com.velto.windows"};

unsigned mode_of(const fs::path& p) {
    // lstat reports on the path itself, so a link would show its own mode and not that of its
    // target. The mask removes the file type and keeps the permission bits.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

class SealedFileCredentialStoreTest : public ::testing::Test {
protected:
    // Members are made in the order they stand in, and the later ones need the earlier: the sealer
    // and the folder use dir, the store uses both.
    test::TempDir dir{"velto-credentials"};
    KeyFileSealer sealer{dir / "sealer.key"};
    // Only the path is set here. Neither "config" nor "credentials" exists yet, so the first write
    // has to make them.
    fs::path folder = dir / "config" / "credentials";
    SealedFileCredentialStore store{folder, sealer};
};

TEST_F(SealedFileCredentialStoreTest, KeepsReplacesAndDeletesSealedItemsInAPrivateFolder) {
    EXPECT_EQ(store.read(kItem), std::nullopt);
    EXPECT_TRUE(store.remove(kItem).has_value());  // nothing there counts as deleted

    // The value has a NUL in the middle, so a store that treated it as a C string would lose
    // "tail".
    const std::string token = R"({"token":"secret-token","user":{"id":"u"}})"s + '\0' + "tail";
    ASSERT_TRUE(store.write(kItem, token).has_value());
    EXPECT_EQ(store.read(kItem), token);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"session.com.velto.windows.sealed"});
    const fs::path file = folder / "session.com.velto.windows.sealed";
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(test::read_text(file).find("secret-token"), std::string::npos);

    ASSERT_TRUE(store.write(kItem, "second").has_value());
    EXPECT_EQ(store.read(kItem), "second");
    EXPECT_EQ(names_in(folder).size(), 1u);  // no temporary file is left behind

    // Items are kept apart, and the empty value is a value.
    constexpr CredentialItem other{"owner-key", "com.velto.windows"};
    // An empty value reads back as "" and a missing item as nullopt, and callers can tell the two
    // apart.
    ASSERT_TRUE(store.write(other, "").has_value());
    EXPECT_EQ(store.read(other), "");
    EXPECT_EQ(store.read(kItem), "second");

    EXPECT_TRUE(store.remove(kItem).has_value());
    EXPECT_TRUE(store.remove(kItem).has_value());
    EXPECT_EQ(store.read(kItem), std::nullopt);
    EXPECT_EQ(store.read(other), "");
}

TEST_F(SealedFileCredentialStoreTest, AFileOpensOnlyForItsOwnTargetAndUser) {
    constexpr CredentialItem other{"owner-key", "com.velto.windows"};
    ASSERT_TRUE(store.write(kItem, "mine").has_value());
    // Copied to another target's name: the label names the target, so it does not open.
    fs::copy_file(folder / "session.com.velto.windows.sealed", folder / "owner-key.com.velto.windows.sealed");
    EXPECT_EQ(store.read(other), std::nullopt);

    // Another user (another key) cannot open it; a damaged file reads as none and stays in place.
    KeyFileSealer stranger{dir / "other.key"};
    // The same folder and item as before; only the key differs.
    EXPECT_EQ(SealedFileCredentialStore(folder, stranger).read(kItem), std::nullopt);
    test::write_text(folder / "session.com.velto.windows.sealed", "damaged");
    EXPECT_EQ(store.read(kItem), std::nullopt);
    EXPECT_EQ(test::read_text(folder / "session.com.velto.windows.sealed"), "damaged");
}

TEST_F(SealedFileCredentialStoreTest, TargetNamesNeverLeaveTheFolder) {
    EXPECT_EQ(credential_file_name("session.com.velto.windows"), "session.com.velto.windows.sealed");
    // Of the leading dots only the first is encoded, which already keeps the name from being ".."
    // or starting with a dot. A slash becomes %2F.
    EXPECT_EQ(credential_file_name("../x"), "%2E.%2Fx.sealed");
    EXPECT_EQ(credential_file_name(".."), "%2E..sealed");
    // Encoding goes byte by byte, so the two UTF-8 bytes of one letter give two escapes.
    EXPECT_EQ(credential_file_name("a b/\xc3\xa9"), "a%20b%2F%C3%A9.sealed");
    EXPECT_FALSE(credential_file_name("").has_value());
    EXPECT_FALSE(credential_file_name(std::string(201, 'a')).has_value());

    // Joined with a dot, the target is ".../../escaped". Its slashes are encoded, so it stays a
    // single name in the folder.
    constexpr CredentialItem escaping{"..", "/../escaped"};
    ASSERT_TRUE(store.write(escaping, "x").has_value());
    EXPECT_EQ(store.read(escaping), "x");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"%2E..%2F..%2Fescaped.sealed"});
    EXPECT_FALSE(fs::exists(dir / "escaped.sealed"));
}

TEST_F(SealedFileCredentialStoreTest, TheFolderIsMadePrivateAndNeverTakenFromSomethingElse) {
    fs::create_directories(folder);
    // A folder that already exists and is open to everyone must be narrowed by the write.
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(store.write(kItem, "x").has_value());
    EXPECT_EQ(mode_of(folder), 0700u);

    // A link in the folder's place is not written through.
    const fs::path linked = dir / "linked";
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", linked);
    auto through_link = SealedFileCredentialStore(linked, sealer).write(kItem, "x");
    ASSERT_FALSE(through_link.has_value());
    // On Linux error 13 is EACCES, permission denied.
    EXPECT_NE(through_link.error().find("(os error 13)"), std::string::npos) << through_link.error();
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // No place for the folder: writes fail with the reason, reads give none, nothing is kept in the clear.
    SealedFileCredentialStore nowhere(std::unexpected(std::string("no home")), sealer);
    EXPECT_EQ(nowhere.write(kItem, "x").error(), "no home");
    EXPECT_EQ(nowhere.read(kItem), std::nullopt);

    MapEnvironment env;
    // With only HOME set, the folder lies under ".config" there.
    env.set("HOME", "/home/ann");
    EXPECT_EQ(credential_folder(env), fs::path("/home/ann/.config/velto/credentials"));
}

}  // namespace
}  // namespace velto::platform
