#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/email_code.h"
#include "app/settings/link_state.h"

namespace velto::app::settings {
namespace {

TEST(EmailCode, SixDigits) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"123456", "123456"},
        {" 12 34\t56\n", "123456"},
        {"123\u00A0456", "123456"},  // no-break space
        {"123\u3000456", "123456"},  // ideographic space
        {"\u20001\u200A2\u202F3\u205F4\u2028 5\u00856\u1680", "123456"},
        {"12345", std::nullopt},
        {"1234567", std::nullopt},
        {"12345a", std::nullopt},
        {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", std::nullopt},  // full-width digits
        {"123\u200B456", std::nullopt},                          // zero-width space is not white space here
        {"", std::nullopt},
        {std::string("123\xff"
                     "456"),
         std::nullopt},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(app::settings::six_digits(typed), expected) << typed;
}

struct RecordingSender : app::settings::EventSender {
    std::vector<std::pair<std::string, std::string>> sent;
    void emit_to(std::string_view label, std::string_view event) override { sent.emplace_back(label, event); }
};

TEST(LinkState, StoresOnlyForTheCurrentGenerationAndOnlyChanges) {
    app::settings::LinkState record;
    record.generation = 7;
    RecordingSender events;
    EXPECT_TRUE(app::settings::store(record, 7, 3, &events));
    EXPECT_FALSE(app::settings::store(record, 7, 3, &events));  // same state: no second event
    EXPECT_FALSE(app::settings::store(record, 6, 4, &events));  // an old generation changes nothing
    EXPECT_EQ(record.state, 3);
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0], (std::pair<std::string, std::string>{"your-velto", "velto-link-changed"}));
    EXPECT_TRUE(app::settings::store(record, 7, 5, nullptr));  // no shell yet: stored, nothing sent
    EXPECT_EQ(record.state, 5);
}

}  // namespace
}  // namespace velto::app::settings
