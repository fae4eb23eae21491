/*
 * Checks the exact text the toast builders return and how the Linux record of shown toasts
 * behaves. The first two tests call pure functions: xml_escape, group_for and the builders of
 * plain, action and protocol toasts. The last two go through show_toast_document, shown_toasts and
 * remove_toast_group, which share one record within the process. They therefore compare with the
 * size found at the start, or count only documents they made themselves.
 */
#include "platform/toast.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velto::platform {
namespace {

TEST(Toast, EscapingAndGroups) {
    EXPECT_EQ(xml_escape(R"(Tom & "Jerry" <b>'s</b>)"), "Tom &amp; &quot;Jerry&quot; &lt;b&gt;&apos;s&lt;/b&gt;");
    EXPECT_EQ(xml_escape(""), "");
    EXPECT_EQ(xml_escape("Grüße 🎙\nzwei"), "Grüße 🎙\nzwei");

    // A group is "v" plus the first 15 ASCII letters or digits of the id, 16 characters at most.
    // Here the dashes drop out: 3f2504e0 gives 8, 4f89 makes 12 and 11d makes 15. Case is kept.
    EXPECT_EQ(group_for("3f2504e0-4f89-11d3-9a0c-0305e82c3301"), "v3f2504e04f8911d");
    EXPECT_EQ(group_for("3f2504e0-4f89-11d3-9a0c-0305e82c3301").size(), 16u);
    EXPECT_EQ(group_for(std::string(40, 'A') + "bc"), "v" + std::string(15, 'A'));
    EXPECT_EQ(group_for("MixedCase"), "vMixedCase");
    // No id, an empty id and ids without a single ASCII letter or digit share the group "velto";
    // the umlauts show that letters outside ASCII do not count.
    for (const auto& none : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                             std::optional<std::string_view>("----"), std::optional<std::string_view>("äöü")})
        EXPECT_EQ(group_for(none), "velto");
}

TEST(Toast, TheThreeDocuments) {
    EXPECT_EQ(plain_toast_xml("A & <B>", "\"quoted\""),
              R"(<toast><visual><binding template="ToastGeneric"><text>A &amp; &lt;B&gt;</text>)"
              R"(<text>&quot;quoted&quot;</text></binding></visual></toast>)");

    const std::string launch = "com.velto.dictation://still-recording?a=1&b=2";
    const std::vector<ToastAction> buttons = {{"Yes", "com.velto.dictation://yes"}, {"No <stop>", "x'y"}};
    EXPECT_EQ(
        action_toast_xml("Still recording?", "Body", launch, buttons),
        R"(<toast duration="long" activationType="protocol" launch="com.velto.dictation://still-recording?a=1&amp;b=2">)"
        R"(<visual><binding template="ToastGeneric"><text>Still recording?</text><text>Body</text></binding></visual>)"
        R"(<actions><action content="Yes" activationType="protocol" arguments="com.velto.dictation://yes"/>)"
        R"(<action content="No &lt;stop&gt;" activationType="protocol" arguments="x&apos;y"/></actions></toast>)");
    // No buttons: still an actions element; more than five: the first five.
    EXPECT_NE(action_toast_xml("t", "b", "l", {}).find("<actions></actions>"), std::string::npos);
    const std::vector<ToastAction> seven(7, ToastAction{"b", "l"});
    const std::string many = action_toast_xml("t", "b", "l", seven);
    std::size_t count = 0;
    // The space in "<action " keeps the enclosing <actions> element out of the count, so seven
    // buttons given must read as exactly five.
    for (auto at = many.find("<action "); at != std::string::npos; at = many.find("<action ", at + 1)) ++count;
    EXPECT_EQ(count, 5u);

    // One button: its arguments are the toast's launch.
    EXPECT_EQ(
        protocol_toast_xml("Call", "Now", "Start", "com.velto.dictation://offer-meeting/ab"),
        R"(<toast duration="long" activationType="protocol" launch="com.velto.dictation://offer-meeting/ab">)"
        R"(<visual><binding template="ToastGeneric"><text>Call</text><text>Now</text></binding></visual>)"
        R"(<actions><action content="Start" activationType="protocol" arguments="com.velto.dictation://offer-meeting/ab"/>)"
        R"(</actions></toast>)");
    EXPECT_EQ(kFallbackToastIdentity.size(), 76u);
}

TEST(Toast, LinuxRecordsWhatItWouldShow) {
    // Earlier tests may have left toasts in the record, so only the growth by one is checked.
    const auto before = shown_toasts().size();
    const ToastDocument toast{"com.velto.windows", "vabc", plain_toast_xml("t", "b"), GroupRequired::Yes};
    ASSERT_TRUE(show_toast_document(toast).has_value());
    ASSERT_EQ(shown_toasts().size(), before + 1);
    EXPECT_EQ(shown_toasts().back(), toast);
    EXPECT_EQ(notify_permission("com.velto.windows"), NotifyPermission::Allowed);
}

TEST(Toast, ARemovedGroupLeavesTheRecordOthersStay) {
    const ToastDocument ann{"com.velto.windows", "vann", plain_toast_xml("a", "1"), GroupRequired::Yes};
    const ToastDocument bob{"com.velto.windows", "vbob", plain_toast_xml("b", "2"), GroupRequired::Yes};
    const ToastDocument ann_other_identity{"other.identity", "vann", plain_toast_xml("a", "3"), GroupRequired::No};
    // ann is shown twice on purpose: one removal has to take both copies, while the same group
    // under another identity stays.
    for (const auto& t : {ann, bob, ann, ann_other_identity}) ASSERT_TRUE(show_toast_document(t).has_value());
    ASSERT_TRUE(remove_toast_group("com.velto.windows", "vann").has_value());
    const auto left = shown_toasts();
    EXPECT_EQ(std::count(left.begin(), left.end(), ann), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), bob), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), ann_other_identity), 1) << "only that identity's group";
    // Removing a group that has no toasts counts as success, so callers need not know whether one
    // is showing.
    EXPECT_TRUE(remove_toast_group("com.velto.windows", "vnobody").has_value());
}

}  // namespace
}  // namespace velto::platform
