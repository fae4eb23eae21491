#include "platform/app_shell.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app.h"

namespace velto::platform {
namespace {

TEST(OpenerCommand, OpensWebMailAndPhoneAddressesOnly) {
    struct Case {
        Json args;
        bool opens;
    };
    const std::vector<Case> cases = {
        {{{"url", "https://example.com/a?b=c"}}, true},
        {{{"url", "HTTP://example.com"}}, true},
        {{{"url", "mailto:help@example.com"}}, true},
        {{{"url", "tel:+4930123"}}, true},
        {{{"url", "file:///etc/passwd"}}, false},
        {{{"url", "javascript:alert(1)"}}, false},
        {{{"url", "velto://localhost/"}}, false},
        {{{"url", "https://"}}, false},
        {{{"url", "https://example.com/a b"}}, false},
        {{{"url", "https://example.com/\n"}}, false},
        {{{"url", 7}}, false},
        {{{"href", "https://example.com"}}, false},
        {Json::array({"https://example.com"}), false},
    };
    for (const auto& c : cases) {
        test::FakeApp app;
        InvokeRequest call;
        call.command = "plugin:opener|open_url";
        call.args = c.args;
        const auto answer = opener_command(app, call);
        ASSERT_TRUE(answer.has_value()) << c.args.dump();
        EXPECT_EQ(answer->has_value(), c.opens) << c.args.dump();
        EXPECT_EQ(app.opened.size(), c.opens ? 1u : 0u) << c.args.dump();
        if (!c.opens) {
            EXPECT_FALSE(answer->error().empty());
        }
    }
}

TEST(OpenerCommand, TheSystemsRefusalReachesThePage) {
    test::FakeApp app;
    app.open_refusal = "No program opens this.";
    InvokeRequest call;
    call.command = "plugin:opener|open_url";
    call.args = {{"url", "https://example.com"}};
    const auto answer = opener_command(app, call);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), "No program opens this.");
}

TEST(OpenerCommand, LeavesOtherCommandsToTheApplication) {
    test::FakeApp app;
    for (const char* name : {"open_url", "plugin:opener|open_path", "plugin:opener|open_urls", "status"}) {
        InvokeRequest call;
        call.command = name;
        call.args = {{"url", "https://example.com"}};
        EXPECT_FALSE(opener_command(app, call).has_value()) << name;
    }
    EXPECT_TRUE(app.opened.empty());
}

}  // namespace
}  // namespace velto::platform
