/*
 * Tests the parts of the desktop code that only compute: the key events for paste and copy, the
 * change between UTF-8 and the clipboard's UTF-16 bytes, and the tables of programs and formats.
 * No key is pressed and no clipboard is touched; the results are compared as plain values.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

using D = KeyEvent::Direction;

TEST(Desktop, PasteSequenceReleasesHeldModifiers) {
    const std::uint16_t ctrl_win[] = {vk::kLWin, vk::kLCtrl};
    // Held keys are released before the shortcut, or Win would become part of it. Ctrl is released
    // as well and then pressed anew. The 0xE8 tap comes first when Win is held and is absent for
    // Shift below.
    EXPECT_EQ(paste_key_events(ctrl_win),
              (std::vector<KeyEvent>{KeyEvent::key(0xE8, D::Down), KeyEvent::key(0xE8, D::Up),
                                     KeyEvent::key(vk::kLWin, D::Up), KeyEvent::key(vk::kLCtrl, D::Up),
                                     KeyEvent::key(vk::kLCtrl, D::Down), KeyEvent::key(vk::kV, D::Down),
                                     KeyEvent::key(vk::kV, D::Up), KeyEvent::key(vk::kLCtrl, D::Up)}));
    const std::uint16_t shift[] = {vk::kLShift};
    EXPECT_EQ(copy_key_events(shift),
              (std::vector<KeyEvent>{KeyEvent::key(vk::kLShift, D::Up), KeyEvent::key(vk::kLCtrl, D::Down),
                                     KeyEvent::key(vk::kC, D::Down), KeyEvent::key(vk::kC, D::Up),
                                     KeyEvent::key(vk::kLCtrl, D::Up)}));
    const std::uint16_t ralt[] = {vk::kRAlt};
    EXPECT_EQ(release_events(ralt).size(), 3u);
    EXPECT_TRUE(release_events({}).empty());
}

TEST(Desktop, ClipboardTextBytes) {
    // A lone LF gains a CR, an existing CR LF stays, and one NUL unit ends the text.
    EXPECT_EQ(clipboard_text_bytes("a\nb\r\n"), std::string("a\0\r\0\n\0b\0\r\0\n\0\0\0", 14));
    EXPECT_EQ(clipboard_text_bytes(""), std::string(2, '\0'));
    // The character lies beyond U+FFFF and takes two units, so 4 bytes and the closing 2.
    EXPECT_EQ(clipboard_text_bytes("\U0001F44D").size(), 6u);
    EXPECT_EQ(text_from_clipboard_bytes(clipboard_text_bytes("h\u00E9 \U0001F44D")), "h\u00E9 \U0001F44D");
    // Reading ends at the first NUL unit, so the "b" is not part of the text.
    EXPECT_EQ(text_from_clipboard_bytes(std::string("a\0\0\0b\0", 6)), "a");
    EXPECT_EQ(text_from_clipboard_bytes(std::string("\0", 1)), "");
    EXPECT_EQ(utf16_bytes_to_utf8(std::string("\x3D\xD8x", 3)), "\uFFFD");  // a lone surrogate, odd byte dropped
    EXPECT_EQ(utf16_units("a\xFF").size(), 2u);                             // an invalid byte counts as one unit
}

TEST(Desktop, ClientAndFormatTables) {
    EXPECT_TRUE(is_remote_client(" MSTSC.exe "));
    EXPECT_TRUE(is_remote_client("TeamViewer.exe"));
    // Blanks and case are ignored, but the ".exe" must be there.
    EXPECT_FALSE(is_remote_client("mstsc"));
    EXPECT_TRUE(is_live_copy_owner("EXCEL.EXE "));
    EXPECT_FALSE(is_live_copy_owner("excel"));
    EXPECT_TRUE(is_live_copy_format("Biff12"));
    EXPECT_TRUE(is_live_copy_format("XML Spreadsheet"));
    EXPECT_FALSE(is_live_copy_format("Biff"));
    // The numbers test the edges: 512 and 1023 are in, while 511 and 1024 below are out.
    for (std::uint32_t f : {2u, 3u, 9u, 14u, 128u, 130u, 131u, 142u, 512u, 600u, 1023u})
        EXPECT_TRUE(is_unkept_format(f)) << f;
    for (std::uint32_t f : {1u, 8u, 13u, 129u, 511u, 1024u, 0xC000u}) EXPECT_FALSE(is_unkept_format(f)) << f;
}

}  // namespace
}  // namespace velto::platform
