#include "core/dictation_held/held_takes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::dictation_held::held_takes_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kBen = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Notes what the person's folder holds whenever a record is sealed, i.e. in the middle of a write.
class WatchingSealer final : public platform::Sealer {
public:
    WatchingSealer(const platform::Sealer& inner, fs::path folder) : inner_(inner), folder_(std::move(folder)) {}
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override {
        seen = names_in(folder_);
        return inner_.seal(plain, label);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override {
        return inner_.open(sealed, label);
    }
    std::string_view sealed_start() const override { return inner_.sealed_start(); }
    mutable std::vector<std::string> seen;

private:
    const platform::Sealer& inner_;
    fs::path folder_;
};

class HeldTakesTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-held"};
    test::TestSealer sealer{dir.path() / "keys" / "sealer.key"};
    test::FaultyFileOps ops;
    fs::path held = held_folder(dir.path() / "data");

    HeldTake write(std::string_view id, std::vector<float> samples, std::uint64_t at, std::uint64_t length) {
        auto r = write_take(held, id, samples, at, length, sealer, ops);
        EXPECT_TRUE(r) << (r ? "" : r.error().text);
        return r.value_or(HeldTake{});
    }
};

TEST(HeldTakeNames, TagsAndFolders) {
    const fs::path held = "/d/dictations-held";
    EXPECT_EQ(person_folder(held, "ab_c/1-X"), held / "user-abc1-X");
    EXPECT_EQ(person_folder(held, "_/ü!"), held / "user-unknown");
    EXPECT_EQ(tag_for(std::string(100, 'q')), std::string(64, 'q'));
    EXPECT_EQ(person_folder(held, kAnn), held / ("user-" + std::string(kAnn)));
    EXPECT_EQ(gone_mark_path(held, "ab_c"), held / "accounts-gone" / "user-abc.pending");
}

TEST(HeldTakeNames, OnlyWholeTakeNamesParse) {
    using Parsed = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    const std::vector<std::pair<std::string, Parsed>> cases = {
        {"12-34.velto-audio", std::pair{12u, 34u}},
        {"+12-34.velto-audio", std::pair{12u, 34u}},
        {"12-+34.velto-audio", std::pair{12u, 34u}},
        {"18446744073709551615-1.velto-audio", std::pair{18446744073709551615u, 1u}},
        {"18446744073709551616-1.velto-audio", std::nullopt},
        {"12-x.velto-audio", std::nullopt},
        {"12.velto-audio", std::nullopt},
        {"12-34.wav", std::nullopt},
        {"12-34.partial", std::nullopt},
        {"12-34-5.velto-audio", std::nullopt},
        {"+-34.velto-audio", std::nullopt},
        {" 12-34.velto-audio", std::nullopt},
        {"12-34.velto-audio.bak", std::nullopt},
        // No take is longer than an hour: a longer length is no name of velto's.
        {"12-3600000.velto-audio", std::pair{12u, 3'600'000u}},
        {"12-3600001.velto-audio", std::nullopt},
        {"12-18446744073709551615.velto-audio", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(parse_take_name(name), want) << name;
}

TEST_F(HeldTakesTest, WritesUnderTheTimeAndLengthAndReadsBack) {
    const std::uint64_t t = 1'765'000'000'123;
    WatchingSealer watching(sealer, person_folder(held, kAnn));
    auto r = write_take(held, kAnn, std::vector<float>{1.5f, -1.0f, 0.5f, 0.0f, -2.0f}, t, 1500, watching, ops);
    ASSERT_TRUE(r) << r.error().text;
    const std::string stem = std::to_string(t) + "-1500";
    // While it is written only the temporary name exists.
    EXPECT_EQ(watching.seen, std::vector<std::string>{stem + ".partial"});
    EXPECT_EQ(names_in(person_folder(held, kAnn)), std::vector<std::string>{stem + ".velto-audio"});
    EXPECT_EQ(r->path, person_folder(held, kAnn) / (stem + ".velto-audio"));
    EXPECT_EQ(take_id(*r), stem);

    // On disk: headerless 16-bit PCM sealed under the account id, each record bound to the take's
    // name and its place (not readable as a plain recording).
    EXPECT_FALSE(sealed_audio::read_wav(r->path, sealer, sealed_audio::meeting_audio_tag(kAnn)));
    auto wav = sealed_audio::read_whole_wav(r->path, sealer, sealed_audio::meeting_audio_tag(kAnn), stem);
    ASSERT_TRUE(wav) << wav.error().text;
    const std::string pcm = wav->image.substr(44);
    ASSERT_EQ(pcm.size(), 10u);
    auto at = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                         (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
    };
    EXPECT_EQ(at(0), 32767);
    EXPECT_EQ(at(1), -32767);
    EXPECT_EQ(at(2), 16383);
    EXPECT_EQ(at(3), 0);
    EXPECT_EQ(at(4), -32767);

    auto samples = open_take(held, r->path, sealer, kAnn);
    ASSERT_TRUE(samples) << samples.error();
    ASSERT_EQ(samples->size(), 5u);
    EXPECT_EQ((*samples)[0], 1.0f);
    EXPECT_EQ((*samples)[1], -1.0f);
    EXPECT_FLOAT_EQ((*samples)[2], 16383.0f / 32767.0f);
    // Sealed for one account, it does not open as another's.
    EXPECT_FALSE(open_take(held, r->path, sealer, kBen));
}

TEST_F(HeldTakesTest, ListsOnlyTakesOldestFirstAndMakesNamesUnique) {
    EXPECT_TRUE(list_takes(held, kAnn, ops).empty());
    const auto a = write(kAnn, {0.1f}, 500, 900);
    const auto b = write(kAnn, {0.1f}, 500, 900);  // same millisecond, same length
    EXPECT_EQ(b.at_ms, 501u);
    const auto c = write(kAnn, {0.1f}, 500, 100);
    const auto d = write(kAnn, {0.1f}, 20, 7000);
    write(kBen, {0.1f}, 1, 1);
    const fs::path folder = person_folder(held, kAnn);
    for (const char* name : {"12-x.velto-audio", "12.velto-audio", "12-34.wav", "+12-34.velto-audio",
                             "9-18446744073709551615.velto-audio"})
        test::write_text(folder / name, "x");
    // A length past any take's is written as the longest a name may carry, and listed.
    const auto long_one = write(kBen, {0.1f}, 2, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(long_one.length_ms, kLongestTakeMs);
    EXPECT_EQ(list_takes(held, kBen, ops).size(), 2u);

    const auto listed = list_takes(held, kAnn, ops);
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (HeldTake{folder / "+12-34.velto-audio", 12, 34}));
    EXPECT_EQ(listed[1], d);
    EXPECT_EQ(listed[2], c);  // ties on the time: the shorter first
    EXPECT_EQ(listed[3], a);
    EXPECT_EQ(listed[4], b);
    // Other names stay where they are.
    EXPECT_TRUE(fs::exists(folder / "12-34.wav"));
    EXPECT_TRUE(fs::exists(folder / "9-18446744073709551615.velto-audio"));
}

TEST_F(HeldTakesTest, AFailedWriteLeavesNoFileBehind) {
    ops.fail(test::FaultyFileOps::Op::Rename, ".partial");
    auto r = write_take(held, kAnn, std::vector<float>{0.2f, 0.3f}, 40, 50, sealer, ops);
    ASSERT_FALSE(r);
    EXPECT_TRUE(names_in(person_folder(held, kAnn)).empty());
    ops.heal();

    ops.fail(test::FaultyFileOps::Op::CreateDirectories, "user-");
    EXPECT_FALSE(write_take(held, kAnn, std::vector<float>{0.2f}, 40, 50, sealer, ops));
}

TEST_F(HeldTakesTest, AGoneMarkHidesTakesAndHoldsNewOnesBackUntilSwept) {
    const auto take = write(kAnn, {0.4f}, 10, 20);
    test::write_text(gone_mark_path(held, kAnn), "");
    EXPECT_TRUE(list_takes(held, kAnn, ops).empty());
    auto opened = open_take(held, take.path, sealer, kAnn);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kAccountGone);

    // While the account's former folder cannot be deleted, nothing new is written for it.
    ops.fail(test::FaultyFileOps::Op::RemoveTree, "user-");
    auto refused = write_take(held, kAnn, std::vector<float>{0.1f}, 30, 40, sealer, ops);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, kStillDeleting);
    EXPECT_TRUE(fs::exists(take.path));

    // Once the sweep completes the mark is gone and the new take is the only one.
    ops.heal();
    const auto fresh = write(kAnn, {0.1f}, 30, 40);
    EXPECT_FALSE(fs::exists(held / "accounts-gone"));
    EXPECT_EQ(list_takes(held, kAnn, ops), std::vector<HeldTake>{fresh});
}

// Failed takes live beside the consent ones in the person's folder, each kind listed on its own.
TEST_F(HeldTakesTest, FailedTakesKeepTheirApplicationAndStayApartFromConsentTakes) {
    const fs::path folder = person_folder(held, kAnn);
    WatchingSealer watching(sealer, folder);
    auto first = write_failed_take(held, kAnn, std::vector<float>{0.5f, -1.0f, 1.0f}, std::string("notepad.exe"), 700,
                                   3000, watching, ops);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(watching.seen, std::vector<std::string>{"700-3000.retry-partial"});
    // Two failed takes of one millisecond and length are both kept; one without an application.
    auto second = write_failed_take(held, kAnn, std::vector<float>{0.25f}, std::nullopt, 700, 3000, sealer, ops);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(take_id(*second), "701-3000");
    const auto consent = write(kAnn, {0.1f}, 700, 3000);
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"700-3000.velto-audio", "700-3000.velto-retry", "701-3000.velto-retry"}));
    EXPECT_EQ(list_takes(held, kAnn, ops), std::vector<HeldTake>{consent});
    EXPECT_EQ(list_failed_takes(held, kAnn, ops), (std::vector<HeldTake>{*first, *second}));
    EXPECT_TRUE(list_failed_takes(held, kBen, ops).empty());

    auto opened = open_failed_take(held, first->path, sealer, kAnn);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->target_app, "notepad.exe");
    EXPECT_EQ(opened->samples, (std::vector<float>{16383.0f / 32767.0f, -1.0f, 1.0f}));
    opened = open_failed_take(held, second->path, sealer, kAnn);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->target_app, std::nullopt);
    EXPECT_EQ(opened->samples.size(), 1u);
    // Sealed for the account and bound to its kind: not another's, and not as a consent take.
    EXPECT_FALSE(open_failed_take(held, first->path, sealer, kBen));
    fs::copy_file(first->path, folder / "9-9.velto-audio");
    EXPECT_FALSE(open_take(held, folder / "9-9.velto-audio", sealer, kAnn));
    fs::remove(folder / "9-9.velto-audio");
    // An application name past the limit is left out; the audio is kept.
    auto long_app = write_failed_take(held, kAnn, std::vector<float>{0.1f}, std::string(kMaxTargetAppBytes + 1, 'a'),
                                      900, 10, sealer, ops);
    ASSERT_TRUE(long_app);
    EXPECT_EQ(open_failed_take(held, long_app->path, sealer, kAnn)->target_app, std::nullopt);

    EXPECT_EQ(find_failed_take(held, kAnn, "701-3000", ops), *second);
    for (const char* id : {"701-300", "700-3000.velto-retry", "../701-3000", ""})
        EXPECT_FALSE(find_failed_take(held, kAnn, id, ops)) << id;
    EXPECT_FALSE(find_failed_take(held, kBen, "701-3000", ops));

    // A take is removed only from its person's folder; the wipe leaves the consent takes.
    EXPECT_TRUE(remove_failed_take(held, kBen, *second, ops));
    EXPECT_TRUE(remove_failed_take(held, kAnn, consent, ops));
    EXPECT_FALSE(remove_failed_take(held, kAnn, *second, ops));
    EXPECT_FALSE(remove_failed_take(held, kAnn, *second, ops));  // already gone
    test::write_text(folder / "5-5.retry-partial", "cut off");
    ops.fail(test::FaultyFileOps::Op::Remove, "700-3000.velto-retry");
    EXPECT_EQ(remove_failed_takes(held, kAnn, ops), 1u);
    EXPECT_FALSE(fs::exists(folder / "5-5.retry-partial"));
    ops.heal();
    EXPECT_EQ(remove_failed_takes(held, kAnn, ops), 0u);
    EXPECT_TRUE(list_failed_takes(held, kAnn, ops).empty());
    EXPECT_EQ(list_takes(held, kAnn, ops), std::vector<HeldTake>{consent});
}

TEST_F(HeldTakesTest, AFailedTakeThatDoesNotWriteOrReadIsAnError) {
    ops.fail(test::FaultyFileOps::Op::Rename, ".retry-partial");
    EXPECT_FALSE(write_failed_take(held, kAnn, std::vector<float>{0.2f}, std::nullopt, 40, 50, sealer, ops));
    EXPECT_TRUE(names_in(person_folder(held, kAnn)).empty());
    ops.heal();
    // A sealed content too short for its application's length, or claiming more than there is.
    const auto folder = person_folder(held, kAnn);
    for (const std::string& plain : {std::string("\x01\x00", 2), std::string("\x09\x00\x00\x00"
                                                                             "abc",
                                                                             7)}) {
        const fs::path path = folder / "1-1.velto-retry";
        auto file = sealed_audio::File::open(path, sealed_audio::File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        auto whole = sealed_audio::write_whole_file(std::move(*file), sealer, sealed_audio::meeting_audio_tag(kAnn),
                                                    "1-1.velto-retry", plain);
        ASSERT_TRUE(whole);
        whole->close();
        auto opened = open_failed_take(held, path, sealer, kAnn);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), kNotAFailedTake);
    }
    // The gone mark hides failed takes as it hides the others.
    const auto take = write_failed_take(held, kAnn, std::vector<float>{0.2f}, std::nullopt, 60, 50, sealer, ops);
    ASSERT_TRUE(take);
    test::write_text(gone_mark_path(held, kAnn), "");
    EXPECT_TRUE(list_failed_takes(held, kAnn, ops).empty());
    EXPECT_EQ(open_failed_take(held, take->path, sealer, kAnn).error(), kAccountGone);
}

// A take is set aside before its text is kept: declined, it is back under its own name; a rename
// that fails keeps nothing; a removal that fails leaves a done file for the tidy, never a take.
TEST_F(HeldTakesTest, KeepOnceSetsTheTakeAsideBeforeItsTextIsKept) {
    const HeldTake take = write(kAnn, std::vector<float>(160, 0.25f), 100, 10);
    int runs = 0;
    EXPECT_EQ(names_in(take.path.parent_path()), std::vector<std::string>{"100-10.velto-audio"});
    auto declined = keep_once(
        held, kAnn, take, HeldKind::Consent, [&] { return ++runs, false; }, ops);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(declined->kept || declined->left);
    EXPECT_EQ(list_takes(held, kAnn, ops), std::vector<HeldTake>{take});
    EXPECT_TRUE(open_take(held, take.path, sealer, kAnn));
    EXPECT_FALSE(keep_once(
        held, kAnn, take, HeldKind::Failed, [&] { return ++runs, true; }, ops));

    ops.fail(test::FaultyFileOps::Op::Rename, "100-10");
    EXPECT_FALSE(keep_once(
        held, kAnn, take, HeldKind::Consent, [&] { return ++runs, true; }, ops));
    EXPECT_EQ(runs, 1);
    ops.heal();

    ops.fail(test::FaultyFileOps::Op::Remove, "100-10");
    auto kept = keep_once(
        held, kAnn, take, HeldKind::Consent, [&] { return ++runs, true; }, ops);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->kept && kept->left);
    EXPECT_TRUE(list_takes(held, kAnn, ops).empty());
    EXPECT_EQ(remove_done_takes(held, kAnn, ops), 1u);
    ops.heal();
    EXPECT_EQ(remove_done_takes(held, kAnn, ops), 0u);
    EXPECT_TRUE(names_in(take.path.parent_path()).empty());
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace velto::core::dictation_held::held_takes_test
