// The door's list of velto's names: a written name is told by its grammar, a part in braces taking
// any text of one component, and each pattern's example is a name of its own grammar.
#include <gtest/gtest.h>

#include <set>

#include "core/store/velto_names.h"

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

}  // namespace
}  // namespace velto::core::store
