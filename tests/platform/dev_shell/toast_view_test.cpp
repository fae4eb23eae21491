#include "platform/dev_shell/toast_view.h"

#include <gtest/gtest.h>

namespace velto::platform::dev_shell::toast_view_test {
namespace {

TEST(ToastView, EachShapeReadsBackAsShown) {
    EXPECT_EQ(read_toast(plain_toast_xml("velto", "Tom & \"Jerry\" <3 'x'")),
              (ToastView{{"velto", "Tom & \"Jerry\" <3 'x'"}, {}, std::nullopt}));
    const std::string link = "com.velto.dictation://open-note/a-1?x=1&y=\"2\"";
    EXPECT_EQ(read_toast(protocol_toast_xml("velto", "Ready\nWeekly", "Open note", link)),
              (ToastView{{"velto", "Ready\nWeekly"}, {{"Open note", link}}, link}));
    const std::vector<ToastAction> buttons = {{"End", "com.velto.dictation://still-recording/end/ab"},
                                              {"Keep going", "com.velto.dictation://still-recording/keep-going/ab"}};
    EXPECT_EQ(read_toast(action_toast_xml("Still recording?", "", "com.velto.dictation://still-recording", buttons)),
              (ToastView{{"Still recording?", ""}, buttons, "com.velto.dictation://still-recording"}));
    EXPECT_EQ(read_toast(""), ToastView{});
}

}  // namespace
}  // namespace velto::platform::dev_shell::toast_view_test
