/*
 * Sends each form of toast through the app's wrappers and compares the recorded document:
 * identity, group, XML and whether a group is required. The permission and the default identity
 * are checked on their own. Nothing is displayed, since the Linux platform layer only keeps a
 * record.
 */
#include "app/notify/toasts.h"

#include <gtest/gtest.h>

#include "core/base/log.h"

namespace velto::app::notify {
namespace {

// On Linux a shown toast is recorded; the newest one is what a call showed.
platform::ToastDocument last_shown() {
    // With nothing recorded an empty document comes back, so the comparison fails cleanly where
    // back() on an empty list would be undefined.
    const auto shown = platform::shown_toasts();
    return shown.empty() ? platform::ToastDocument{} : shown.back();
}

TEST(Toasts, EachFormGoesOutInItsGroupUnderTheOwnIdentity) {
    // Other tests in the same process may have shown toasts already, so counts are taken relative
    // to this one.
    const auto before = platform::shown_toasts().size();
    ASSERT_TRUE(show_toast(std::nullopt, "3f2504e0-4f89-11d3", "Still signed in", "A & B").has_value());
    // The group is "v" and the first 15 characters of the id without its hyphens:
    // 3f2504e0-4f89-11d3 gives v3f2504e04f8911d, and the final 3 is cut off.
    EXPECT_EQ(last_shown(), (platform::ToastDocument{"com.velto.windows", "v3f2504e04f8911d",
                                                     platform::plain_toast_xml("Still signed in", "A & B"),
                                                     platform::GroupRequired::Yes}));

    const std::vector<platform::ToastAction> buttons = {{"Yes", "com.velto.dictation://yes"}};
    ASSERT_TRUE(
        show_action_toast("given.id", "u1", "Still recording?", "", "com.velto.dictation://q", buttons).has_value());
    EXPECT_EQ(last_shown().identity, "given.id");
    EXPECT_EQ(last_shown().group_required, platform::GroupRequired::No);
    EXPECT_EQ(last_shown().xml, platform::action_toast_xml("Still recording?", "", "com.velto.dictation://q", buttons));

    ASSERT_TRUE(show_protocol_toast(std::nullopt, "u1", "Call", "Now", "Start", "com.velto.dictation://offer-meeting")
                    .has_value());
    EXPECT_EQ(last_shown().xml,
              platform::protocol_toast_xml("Call", "Now", "Start", "com.velto.dictation://offer-meeting"));
    EXPECT_EQ(platform::shown_toasts().size(), before + 3);

    // A plain notice needs a group of its own; the other forms do not.
    const auto refused = show_toast(std::nullopt, "---", "t", "b");
    ASSERT_FALSE(refused.has_value());
    // Without its hyphens "---" leaves nothing to name a group, so the notice is refused before it
    // is shown and the count stays the same.
    EXPECT_EQ(refused.error(), "no group of their own");
    EXPECT_EQ(platform::shown_toasts().size(), before + 3);
    EXPECT_TRUE(show_protocol_toast(std::nullopt, "", "t", "b", "Open", "com.velto.dictation://x").has_value());
    // The empty id falls back to the shared group, which is allowed here because this form does
    // not require its own.
    EXPECT_EQ(last_shown().group, "velto");
}

TEST(Toasts, PermissionAndIdentity) {
    // With no identity given the answer is Unknown, although toasts themselves would go out under
    // the default one.
    EXPECT_EQ(notification_setting(std::nullopt), platform::NotifyPermission::Unknown);
    EXPECT_EQ(notification_setting("com.velto.windows"), platform::NotifyPermission::Allowed);
    EXPECT_EQ(toast_identity("x"), "x");
    EXPECT_EQ(toast_identity(std::nullopt), "com.velto.windows");
}

}  // namespace
}  // namespace velto::app::notify
