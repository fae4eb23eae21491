#include "app/setup/updater_setup.h"

#include <gtest/gtest.h>

namespace velto::app::setup::updater_setup_test {
namespace {

TEST(UpdaterSetup, TheChangeEventReachesOnlyTheTopFrameOfItsOriginAndTheOriginStaysAString) {
    EXPECT_EQ(update_changed_script("https://app.velto.app"),
              R"(if (window.top === window && location.origin === "https://app.velto.app") { )"
              R"(window.dispatchEvent(new CustomEvent("velto:update-changed")); })");
    // An origin that tries to end the string stays inside it.
    const auto script = update_changed_script(R"(x") || alert(1) || ("\)");
    EXPECT_NE(script.find(R"("x\") || alert(1) || (\"\\")"), std::string::npos) << script;
}

}  // namespace
}  // namespace velto::app::setup::updater_setup_test
