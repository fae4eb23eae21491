// The pop-up menu as the system builds it, read back item by item.
#include "platform/windows/popup_menu.h"

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

using Kind = PopupItem::Kind;

struct ReadItem {
    UINT id = 0;
    std::string text;
    bool checked = false;
    bool greyed = false;
    bool separator = false;
};

// The TRUE asks for a lookup by position and not by id, so a separator can be read too. A failed
// lookup fails the test without stopping it and gives back zeros and an empty text. MFS_DISABLED
// has the same value as MFS_GRAYED, so one test covers both.
ReadItem read_item(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    // One less than the buffer holds, so its last zeroed element still ends the text.
    info.cch = 255;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << GetLastError();
    return {info.wID, to_utf8(text), (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_DISABLED) != 0,
            (info.fType & MFT_SEPARATOR) != 0};
}

// Ids are positions plus one, and a separator takes up a number too: it sits at position 3, so the
// last item, at position 5, has id 6. A false fourth field comes back as greyed; the fifth field
// is the tick.
TEST(WindowsPopupMenu, TheItemsComeBackWithTheirIdsTextsTicksAndGreying) {
    const std::vector<PopupItem> items = {
        {Kind::Plain, "idle-header", "Record note", false, false},
        {Kind::Check, "idle-mic-and-sound", "Mic and call audio", true, false},
        {Kind::Check, "idle-mic-only", "Nur Mikrofon ✓", true, true},
        {Kind::Separator, "", "", true, false},
        {Kind::Check, "idle-open-note", "Open the note when recording starts", true, true},
        {Kind::Plain, "idle-meeting-settings", "Meeting settings…", true, false},
    };
    auto menu = build_popup_menu(items);
    ASSERT_TRUE(menu) << menu.error();
    ASSERT_EQ(GetMenuItemCount(*menu), 6);
    const auto header = read_item(*menu, 0);
    EXPECT_EQ(header.id, 1u);
    EXPECT_EQ(header.text, "Record note");
    EXPECT_TRUE(header.greyed);
    EXPECT_FALSE(read_item(*menu, 1).checked);
    const auto mic_only = read_item(*menu, 2);
    EXPECT_EQ(mic_only.text, "Nur Mikrofon ✓");
    EXPECT_TRUE(mic_only.checked);
    EXPECT_FALSE(mic_only.greyed);
    EXPECT_TRUE(read_item(*menu, 3).separator);
    EXPECT_TRUE(read_item(*menu, 4).checked);
    const auto settings = read_item(*menu, 5);
    EXPECT_EQ(settings.id, 6u);
    EXPECT_EQ(settings.text, "Meeting settings…");
    EXPECT_FALSE(settings.greyed || settings.checked);
    DestroyMenu(*menu);

    // Id 3 leads back to index 2. Ids 0 and 7 lie just outside the range 1 to 6 of these items.
    EXPECT_EQ(popup_item_of(items, 3), "idle-mic-only");
    EXPECT_EQ(popup_item_of(items, 4), std::nullopt) << "a separator is nobody's choice";
    EXPECT_EQ(popup_item_of(items, 0), std::nullopt);
    EXPECT_EQ(popup_item_of(items, 7), std::nullopt);
}

TEST(WindowsPopupMenu, ItemsThatMakeNoMenuAreRefused) {
    EXPECT_FALSE(build_popup_menu({}));
    EXPECT_FALSE(build_popup_menu({{Kind::Separator, "", "", true, false}}));
    // Both items carry the name "a", so the name could not tell which one was chosen.
    EXPECT_FALSE(build_popup_menu({{Kind::Plain, "a", "A", true, false}, {Kind::Check, "a", "B", true, true}}));
    EXPECT_FALSE(track_popup_menu(nullptr, {{Kind::Plain, "a", "A", true, false}}));
}

}  // namespace
}  // namespace velto::platform
