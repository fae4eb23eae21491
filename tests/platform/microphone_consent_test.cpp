#include "platform/microphone_consent.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(MicrophoneConsent, TheSwitchesDecide) {
    using P = MicrophonePrivacy;
    const std::optional<std::string> none;
    const struct {
        std::vector<std::optional<std::string>> switches;  // machine, person, desktop programs, own
        P answer;
    } cases[] = {
        {{"Deny", "Allow", none, none}, P::Denied},    {{none, none, none, none}, P::Unknown},
        {{none, "Allow", none, none}, P::Allowed},     {{"  allow\t", "ALLOW", "Allow", "allow "}, P::Allowed},
        {{"Allow", "Prompt", none, none}, P::Unknown}, {{"Prompt", none, none, "deny"}, P::Denied},
        {{"", none, none, none}, P::Unknown},          {{none, none, none}, P::Unknown},  // no own name
    };
    for (const auto& c : cases)
        EXPECT_EQ(privacy_from_switches(c.switches), c.answer) << testing::PrintToString(c.switches);
}

TEST(MicrophoneConsent, NamesAndUse) {
    EXPECT_EQ(consent_name_of("C:\\Apps\\x.exe"), "C:#Apps#x.exe");
    EXPECT_EQ(consent_name_of("/opt/velto/velto"), "#opt#velto#velto");
    EXPECT_TRUE(uses_microphone_now(133000000000000000ull, 0));
    EXPECT_FALSE(uses_microphone_now(133000000000000000ull, 133000000000000100ull));
    EXPECT_FALSE(uses_microphone_now(0, 0));
    EXPECT_FALSE(uses_microphone_now(std::nullopt, 0));
    EXPECT_FALSE(uses_microphone_now(1, std::nullopt));
    // Linux keeps no record: allowed, nobody using it until the simulated desktop says so, and the
    // program still has its own name.
    EXPECT_EQ(microphone_privacy(), MicrophonePrivacy::Allowed);
    EXPECT_TRUE(microphone_apps_in_use().empty());
    ASSERT_TRUE(own_consent_name().has_value());
    EXPECT_EQ(own_consent_name()->find('/'), std::string::npos);
}

}  // namespace
}  // namespace velto::platform
