/*
 * Covers the naming rule that picks this service's items out of a list of targets, and the file
 * store that keeps each item sealed in a folder of its own. The store tests put items, then read
 * them back through the same store, a second store with the same sealer key file, and one with a
 * different key. Throughout, Absent is kept apart from Failed: a file that exists but cannot be
 * opened must not look like a free name, or a put could replace a key that is still wanted.
 */
#include "platform/linux/owner_key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "000102030405060708090a0b0c0d0e0f";
const std::string kItem = "k2.0f7cb0a6fe5494ca2edec485becd86d7.AABBCCDDEEFF";

// Uses lstat so that a link would show its own mode, and masks off the file type to leave the
// permission bits.
unsigned mode_bits(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Directory listings come in no fixed order, so lists are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(OwnerKeyStoreNames, ItemNamesAreTheTargetsThatEndWithTheService) {
    const std::vector<std::string> targets = {
        "k2.a.com.velto.recorder-owner-key",  "K2.B.COM.VELTO.RECORDER-OWNER-KEY",
        ".com.velto.recorder-owner-key",  // only the end: no item
        "xcom.velto.recorder-owner-key",  // no dot before the service
        "com.velto.recorder-owner-key.other", "session.com.velto.windows",
    };
    // The service suffix matches in either case, while the item name keeps the case it was written
    // in.
    EXPECT_EQ(item_names(targets), (std::vector<std::string>{"k2.a", "K2.B"}));
    EXPECT_EQ(item_names_from_listing(targets), (std::vector<std::string>{"k2.a", "K2.B"}));
    // The two "no credentials" codes mean an empty list; another error, such as 5, gives nullopt,
    // so that a failed listing is not taken for an empty store.
    EXPECT_EQ(item_names_from_listing(std::unexpected(kNoCredentialsError)), std::vector<std::string>{});
    EXPECT_EQ(item_names_from_listing(std::unexpected(kNoCredentialsHresult)), std::vector<std::string>{});
    EXPECT_EQ(item_names_from_listing(std::unexpected(5u)), std::nullopt);
}

// The members are built in this order: dir has to come first, since the sealer's key file and the
// folder lie inside it. The folder itself is not created here.
class SealedFileKeyStoreTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-owner-keys"};
    KeyFileSealer sealer{dir / "sealer.key"};
    fs::path folder = dir / "config" / "recorder-keys";
};

TEST_F(SealedFileKeyStoreTest, ItemsAreAddedOnlySealedAndSurviveARestart) {
    {
        SealedFileKeyStore store(folder, sealer);
        EXPECT_EQ(store.list(), std::vector<std::string>{});  // no folder yet: an empty store
        EXPECT_EQ(store.get(kItem).state, KeyRead::State::Absent);
        ASSERT_TRUE(store.put(kItem, kKey));
        ASSERT_TRUE(store.put("refused.AABBCCDDEEFF.0a1b", "1"));
        ASSERT_TRUE(store.put("setup.install", "caf\xc3\xa9"));
        // An existing item keeps its value.
        EXPECT_FALSE(store.put(kItem, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
        // The refused put has left the first value in place.
        EXPECT_EQ(store.get(kItem).value.view(), kKey);
    }
    EXPECT_EQ(mode_bits(folder), 0700u);
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(mode_bits(e.path()), 0600u) << e.path();
        EXPECT_EQ(test::read_text(e.path()).find(kKey), std::string::npos);  // never a plain key file
    }

    // A new store over the same folder (a restart) finds every item.
    KeyFileSealer again_sealer{dir / "sealer.key"};
    SealedFileKeyStore again(folder, again_sealer);
    EXPECT_EQ(sorted(again.list().value()),
              (std::vector<std::string>{kItem, "refused.AABBCCDDEEFF.0a1b", "setup.install"}));
    EXPECT_EQ(again.get(kItem).value.view(), kKey);
    EXPECT_EQ(again.get("setup.install").value.view(), "caf\xc3\xa9");
}

TEST_F(SealedFileKeyStoreTest, AFileThatDoesNotOpenIsAFailureNeverAbsent) {
    SealedFileKeyStore store(folder, sealer);
    ASSERT_TRUE(store.put(kItem, kKey));
    const fs::path file = folder / (kItem + ".com.velto.recorder-owner-key.sealed");
    ASSERT_TRUE(fs::exists(file));

    // Copied to another item's name: the label names the item, so it does not open, and a put
    // over it writes nothing.
    const std::string other = "k2.0f7cb0a6fe5494ca2edec485becd86d7.001122334455";
    fs::copy_file(file, folder / (other + ".com.velto.recorder-owner-key.sealed"));
    EXPECT_EQ(store.get(other).state, KeyRead::State::Failed);
    EXPECT_FALSE(store.put(other, kKey));

    // Damaged or unreadable: a failure, and the file stays as it was.
    test::write_text(file, "damaged");
    EXPECT_EQ(store.get(kItem).state, KeyRead::State::Failed);
    EXPECT_FALSE(store.put(kItem, kKey));
    EXPECT_EQ(test::read_text(file), "damaged");
    // Root passes over permission bits, so these checks would fail for it.
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::none);
        EXPECT_EQ(store.get(kItem).state, KeyRead::State::Failed);
        fs::permissions(folder, fs::perms::none);
        EXPECT_EQ(store.list(), std::nullopt);
        // Access to the folder has to return before the puts and listings below, and for the
        // temporary directory to be removed. The item's own file stays unreadable.
        fs::permissions(folder, fs::perms::owner_all);
    }

    // Another user's sealer does not open it either; stray files are no items.
    KeyFileSealer stranger{dir / "other.key"};
    ASSERT_TRUE(store.put("setup.install", "x"));
    EXPECT_EQ(SealedFileKeyStore(folder, stranger).get("setup.install").state, KeyRead::State::Failed);
    test::write_text(folder / ".0011.tmp", "x");
    test::write_text(folder / "notes.txt", "x");
    test::write_text(folder / "k2.x.com.velto.other.sealed", "x");
    // Listing goes by file name without opening anything: other and kItem are named although
    // neither can be read. The temporary file, the foreign name and the other service's file are
    // left out.
    EXPECT_EQ(sorted(store.list().value()), (std::vector<std::string>{other, kItem, "setup.install"}));

    // A store whose folder could not be determined carries the error along, and reads, lists and
    // puts all fail instead of acting as an empty store.
    SealedFileKeyStore nowhere(std::unexpected(std::string("no home")), sealer);
    EXPECT_EQ(nowhere.get(kItem).state, KeyRead::State::Failed);
    EXPECT_EQ(nowhere.list(), std::nullopt);
    EXPECT_FALSE(nowhere.put(kItem, kKey));

    MapEnvironment env;
    env.set("HOME", "/home/ann");
    EXPECT_EQ(owner_key_folder(env), fs::path("/home/ann/.config/velto/recorder-keys"));
}

}  // namespace
}  // namespace velto::platform
