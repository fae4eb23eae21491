#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/linux/sealer.h"
#include "platform/sealer.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

using namespace std::string_literals;

class KeyFileSealerTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-sealer"};
    std::filesystem::path key = dir.path() / "config" / "velto" / "sealer.key";
    KeyFileSealer sealer{key};
    const std::string label = "velto-quay-lumen-7\0ann"s;
};

TEST_F(KeyFileSealerTest, SealsAndOpensUnderTheSameLabelOnly) {
    for (const std::string& plain : {""s, "a"s, std::string(65'536, '\x01')}) {
        auto sealed = sealer.seal(plain, label);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_EQ(sealed->size(), plain.size() + 29);
        EXPECT_TRUE(sealed->starts_with(sealer.sealed_start()));
        if (plain.size() > 16) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        auto opened = sealer.open(*sealed, label);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
    const auto sealed = *sealer.seal("secret", label);
    EXPECT_NE(sealed, *sealer.seal("secret", label));  // a fresh nonce every time

    std::string flipped_label = label;
    flipped_label[3] ^= 1;
    const std::vector<std::string> wrong_labels = {flipped_label, "velto-quay-lumen-7ann", "velto-quay-lumen-7\0bob"s,
                                                   ""};
    for (const auto& other : wrong_labels) EXPECT_FALSE(sealer.open(sealed, other)) << other;

    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string changed = sealed;
        changed[i] ^= 0x40;
        EXPECT_FALSE(sealer.open(changed, label)) << i;
    }
    EXPECT_FALSE(sealer.open(sealed.substr(0, sealed.size() - 1), label));
    EXPECT_FALSE(sealer.open("", label));
    // An empty label is a label like any other.
    EXPECT_EQ(*sealer.open(*sealer.seal("x", ""), ""), "x");
}

TEST_F(KeyFileSealerTest, KeyIsMadeOnFirstUseForThisUserOnlyAndKept) {
    EXPECT_FALSE(std::filesystem::exists(key));
    const auto sealed = *sealer.seal("kept", label);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1);  // no temporary left

    // Another process of the same user (another sealer on the same file) opens it; another key does not.
    EXPECT_EQ(*KeyFileSealer(key).open(sealed, label), "kept");
    KeyFileSealer stranger(dir.path() / "other" / "sealer.key");
    EXPECT_FALSE(stranger.open(sealed, label));
}

TEST_F(KeyFileSealerTest, KeyFileThatCannotBeReadIsAnErrorAndNeverReplaced) {
    std::filesystem::create_directories(key.parent_path());
    struct Case {
        const char* name;
        std::string content;
    };
    for (const auto& c : {Case{"short", std::string(31, 'k')}, Case{"long", std::string(33, 'k')}, Case{"empty", ""}}) {
        test::write_text(key, c.content);
        KeyFileSealer fresh(key);
        auto sealed = fresh.seal("x", label);
        ASSERT_FALSE(sealed) << c.name;
        EXPECT_NE(sealed.error().find("does not hold a key"), std::string::npos) << sealed.error();
        EXPECT_FALSE(fresh.open(std::string(40, '\x01'), label)) << c.name;
        EXPECT_EQ(test::read_text(key), c.content) << c.name;
    }
    std::filesystem::remove(key);
    std::filesystem::create_directory(key);  // there, but not readable as a file
    auto sealed = KeyFileSealer(key).seal("x", label);
    ASSERT_FALSE(sealed);
    EXPECT_NE(sealed.error().find("cannot be read"), std::string::npos) << sealed.error();
    EXPECT_TRUE(std::filesystem::is_directory(key));

    auto nowhere = KeyFileSealer(std::unexpected("no place"s)).seal("x", label);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "no place");
}

// What another program may leave at the key's name: each is answered at once with what is there
// and how to mend it, never waited on (a FIFO would hold the sealer's lock, and every dictation with
// it, until someone wrote to it), never read as a device, and left where it is.
TEST_F(KeyFileSealerTest, AFifoOrALinkAtTheKeyIsAnsweredAtOnceWithWhatIsThere) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* said;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }, "not a plain file (a FIFO"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", key); }, "symbolic link"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(key.parent_path());
        c.plant();
        std::promise<std::expected<std::string, std::string>> sealed;
        auto answer = sealed.get_future();
        std::thread sealing([&] { sealed.set_value(KeyFileSealer(key).seal("x", label)); });
        const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // A sealer that waits on the FIFO is let go by a writer that comes and goes, so that the
        // thread ends either way.
        if (!answered)
            if (const int writer = ::open(key.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) ::close(writer);
        sealing.join();
        ASSERT_TRUE(answered) << c.what << ": the sealer waited";
        const auto result = answer.get();
        ASSERT_FALSE(result) << c.what;
        EXPECT_NE(result.error().find(c.said), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("move this away"), std::string::npos) << result.error();
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(key, ec)) ||
                    std::filesystem::is_symlink(std::filesystem::symlink_status(key, ec)))
            << c.what << " was not left where it is";
        std::filesystem::remove(key);
    }
}

TEST_F(KeyFileSealerTest, ConcurrentFirstUsesAgreeOnOneKey) {
    std::vector<std::unique_ptr<KeyFileSealer>> sealers;
    for (int i = 0; i < 4; ++i) sealers.push_back(std::make_unique<KeyFileSealer>(key));
    std::vector<std::string> sealed(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { sealed[i] = sealers[i]->seal("same", label).value_or(""); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sealers[(i + 1) % 4]->open(sealed[i], label).value_or("?"), "same") << i;
}

TEST(KeylessSealer, FailsEverythingWithItsText) {
    for (const auto& label : {""s, "velto-fjord-cinder-22\0"s}) {
        EXPECT_EQ(keyless_sealer().seal("x", label).error(), "no owner is known, so there is no key");
        EXPECT_EQ(keyless_sealer().open("x", label).error(), "no owner is known, so there is no key");
    }
}

TEST(SealerKeyPath, LiesInTheUsersConfigurationFolder) {
    EXPECT_EQ(*sealer_key_path(MapEnvironment({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/a"}})),
              "/x/cfg/velto/sealer.key");
    EXPECT_EQ(*sealer_key_path(MapEnvironment({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/a"}})),
              "/home/a/.config/velto/sealer.key");
    EXPECT_FALSE(sealer_key_path(MapEnvironment()));
}

}  // namespace
}  // namespace velto::platform
