// The door's list of velto's names: a written name is told by its grammar, a part in braces taking
// any text of one component, and each pattern's example is a name of its own grammar.
#include <gtest/gtest.h>

#include <set>

#include "core/store/velto_names.h"
#include "tests/support/temp_dir.h"

namespace velto::core::store {
namespace {

TEST(VeltoNames, ANameIsOfAPatternComponentByComponent) {
    struct Case {
        std::string_view pattern;
        std::string_view name;
        bool matches;
    };
    const Case cases[] = {
        {"settings.json", "settings.json", true},
        {"settings.json", "settings.json.bak", false},
        {"meetings-pending/user-{person}", "meetings-pending/user-ann", true},
        {"meetings-pending/user-{person}", "meetings-pending/user-", false},
        {"meetings-pending/user-{person}", "meetings-pending/user-ann/x", false},
        {"meetings-pending/user-{person}/{recording}.velto-audio", "meetings-pending/user-a/w-1.velto-audio", true},
        {"meetings-pending/user-{person}/{recording}.velto-audio", "meetings-pending/user-a/w-1.partial.velto-audio",
         true},
        {"meetings-pending/user-{person}/{recording}.recording.lock", "meetings-pending/user-a/w-1.lock", false},
        {"dictations/{stem}.bin", "dictations/a/b.bin", false},
        {"velto-{scheme}.desktop", "velto-com.velto.dictation.desktop", true},
    };
    for (const auto& c : cases) EXPECT_EQ(name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(VeltoNames, EveryExampleIsOfItsOwnPatternAndEveryPatternIsListedOnce) {
    std::set<std::pair<NamePlace, std::string_view>> seen;
    for (const auto& name : velto_names()) {
        EXPECT_TRUE(seen.insert({name.place, name.pattern}).second) << name.pattern;
        const std::string example = example_of(name.pattern, [](std::string_view) { return std::string("x-1"); });
        EXPECT_EQ(example.find('{'), std::string::npos) << example;
        EXPECT_TRUE(name_matches(name.pattern, example)) << example;
    }
    EXPECT_FALSE(velto_name_of(NamePlace::Data, "thesis.docx"));
    EXPECT_EQ(velto_name_of(NamePlace::Runtime, "instance.lock")->kind, NameKind::File);
}

// An account's folder the person placed elsewhere loses velto's files and folders through the link
// when the account goes; their own files there, and the link, stay.
TEST(VeltoNames, WhatVeltoKeepsInALinkedFolderGoesAndNothingElse) {
    test::TempDir dir{"velto-names"};
    const auto place = dir / "other-disk";
    for (const char* name : {"w-1.velto-audio", "w-1.json", "too-short/w-2.velto-audio", "thesis.docx",
                             "too-short/notes.txt", "failed/w-3.json"})
        test::write_text(place / name, "x");
    const auto folder = dir / "meetings-pending" / "user-ann";
    std::filesystem::create_directories(folder.parent_path());
    if (!test::try_link(place, folder, true)) GTEST_SKIP() << "this system makes no symbolic link";
    FileOps ops;
    EXPECT_EQ(
        remove_listed_in(ops, folder, NamePlace::Data, "meetings-pending/user-ann", "velto_core::store", "recordings"),
        4u);
    EXPECT_TRUE(std::filesystem::exists(place / "thesis.docx"));
    EXPECT_TRUE(std::filesystem::exists(place / "too-short/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(place / "w-1.velto-audio"));
    EXPECT_FALSE(std::filesystem::exists(place / "too-short/w-2.velto-audio"));
    EXPECT_FALSE(std::filesystem::exists(place / "failed"));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(folder)));
}

}  // namespace
}  // namespace velto::core::store
