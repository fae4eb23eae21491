#include "app/recorder_test/tool.h"

#include <gtest/gtest.h>

#include "app/recorder_test/section.h"
#include "app/state/app_state.h"
#include "core/recorder_keys/generations.h"
#include "core/recorder_keys/key_marks.h"
#include "tests/support/temp_dir.h"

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

// The page reads and writes the keys the flows do (their generations and superseded marks with
// them), and the data folder's key notes have one writer.
TEST(RecorderTestServices, ThePageUsesTheFlowsKeyStoreAndTheFoldersOneKeyNotes) {
    test::TempDir dir{"velto-recorder-test-services"};
    state::AppState state;
    state.data_folder = dir.path();
    auto& shared = services(&state);
    EXPECT_EQ(shared.keys.shared(), core::recorder_keys::flow_key_store(dir.path()).shared());
    ASSERT_TRUE(shared.notes);
    EXPECT_EQ(shared.notes,
              core::recorder_keys::key_notes_for(dir.path() / std::string(core::recorder_keys::kKeyNotesFile)));
    EXPECT_EQ(&services(&state), &shared);  // one set per folder for the whole run
}

TEST(RecorderTestScanRows, TheIdInTheNameAndTheAddressCheck) {
    EXPECT_EQ(id_in_name("VELTO_B2C3D4E5F6"), "B2C3D4E5F6");
    EXPECT_EQ(id_in_name("velto_b2c3d4e5f6"), "B2C3D4E5F6");
    EXPECT_EQ(id_in_name("VELTO_NVY_B2C3D4E5F6"), "B2C3D4E5F6");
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
