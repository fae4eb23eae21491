#include "app/recorder_test/tool.h"

#include <gtest/gtest.h>

#include "app/recorder_test/section.h"

namespace velto::app::recorder_test {
namespace {

// A test build carries the page; the run has it only with the variable exactly "1".
TEST(RecorderTestTool, OnlyTheVariableExactlyOneOpensThePageInABuildThatCarriesIt) {
    ASSERT_TRUE(tool_built());
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {"1", true},   {"0", false}, {"true", false},
                 {" 1", false},         {"01", false}, {"", false}};
    for (const auto& c : cases) {
        platform::MapEnvironment env;
        if (c.value) env.set(std::string(kVariable), *c.value);
        EXPECT_EQ(enabled(env), c.on) << c.value.value_or("(unset)");
    }
}

TEST(RecorderTestScanRows, TheIdInTheNameAndTheAddressCheck) {
    EXPECT_EQ(id_in_name("VELTO_B2C3D4E5F6"), "B2C3D4E5F6");
    EXPECT_EQ(id_in_name("velto_b2c3d4e5f6"), "B2C3D4E5F6");
    EXPECT_EQ(id_in_name("VELTO_B2C3D4E5F"), std::nullopt);
    EXPECT_EQ(id_in_name("VELTO_B2C3D4E5FG"), std::nullopt);
    EXPECT_EQ(id_in_name("Desk"), std::nullopt);
    const struct {
        ScanRow row;
        std::string words;
    } cases[] = {
        {{"VELTO_B2C3D4E5F6", "A1B2C3D4E5F6", "public", -60}, "yes"},
        {{"VELTO_B2C3D4E5F6", "A1B2C3D4E5F7", "public", -60}, "no: the name's ID does not end the address"},
        {{"VELTO_B2C3D4E5F6", "A1B2C3D4E5F6", "random", -60}, "no: the address is not public"},
        {{"Desk", "A1B2C3D4E5F6", "public", std::nullopt}, "no ID in the name: cannot check"},
    };
    for (const auto& c : cases) EXPECT_EQ(id_check_words(c.row), c.words) << c.row.name << " " << c.row.address;
}

}  // namespace
}  // namespace velto::app::recorder_test
