#include "platform/windows/keyboard_hook.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/windows/key_input.h"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;
using D = KeyEvent::Direction;

// What the hook heard, in order.
struct Heard {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<KeyStroke> strokes;

    KeyListener listener() {
        return [this](const KeyStroke& k) {
            std::lock_guard lock(mu);
            strokes.push_back(k);
            changed.notify_all();
        };
    }
    // The strokes carrying `mark`, once there are `count` of them (or what came within 2 s).
    std::vector<KeyEvent> marked(std::uint64_t mark, std::size_t count) {
        std::unique_lock lock(mu);
        std::vector<KeyEvent> events;
        changed.wait_for(lock, 2s, [&] {
            events.clear();
            for (const KeyStroke& k : strokes)
                if (k.extra_info == mark) events.push_back(KeyEvent::key(k.vk, k.direction));
            return events.size() >= count;
        });
        return events;
    }
};

// The person's keys: injected without the program's mark.
void press(WORD key, D direction) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = direction == D::Up ? KEYEVENTF_KEYUP : 0u;
    SendInput(1, &input, sizeof input);
}

TEST(WindowsKeys, RecordsCarryTheMarkScanCodesAndFlags) {
    const KeyEvent events[] = {KeyEvent::key(vk::kUnassigned, D::Down), KeyEvent::key(vk::kLWin, D::Up),
                               KeyEvent::key(vk::kV, D::Down), KeyEvent::unit(0x00E9, D::Up)};
    const auto records = input_records(events);
    ASSERT_EQ(records.size(), 4u);
    for (const INPUT& r : records) {
        EXPECT_EQ(r.type, DWORD{INPUT_KEYBOARD});
        EXPECT_EQ(r.ki.dwExtraInfo, kInjectedKeyMark);
        EXPECT_EQ(r.ki.time, 0u);
    }
    EXPECT_EQ(records[0].ki.wScan, 0);
    EXPECT_EQ(records[1].ki.dwFlags, DWORD{KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY});
    EXPECT_EQ(records[2].ki.wScan, MapVirtualKeyW(vk::kV, MAPVK_VK_TO_VSC));
    EXPECT_EQ(records[2].ki.dwFlags, 0u);
    EXPECT_EQ(records[3].ki.wVk, 0);
    EXPECT_EQ(records[3].ki.wScan, 0x00E9);
    EXPECT_EQ(records[3].ki.dwFlags, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP});
}

TEST(WindowsKeys, TheHookHearsAHeldShortcutAndThePasteSequenceWithItsMark) {
    Heard heard;
    auto hook = KeyboardHook::start(heard.listener());
    ASSERT_TRUE(hook.has_value()) << hook.error();
    Desktop& desktop = system_desktop();

    // The person holds Ctrl+Win.
    press(VK_LCONTROL, D::Down);
    press(VK_LWIN, D::Down);
    const auto held = heard.marked(0, 2);
    EXPECT_EQ(held, (std::vector<KeyEvent>{KeyEvent::key(vk::kLCtrl, D::Down), KeyEvent::key(vk::kLWin, D::Down)}));
    EXPECT_TRUE(desktop.is_key_down(vk::kLWin));
    EXPECT_TRUE(desktop.is_key_down(vk::kControl));  // either Ctrl key
    EXPECT_EQ(desktop.held_modifiers(ModifierScan::WinAltShift), (std::vector<std::uint16_t>{vk::kLWin}));
    EXPECT_EQ(desktop.held_modifiers(ModifierScan::All), (std::vector<std::uint16_t>{vk::kLWin, vk::kLCtrl}));

    // The paste looks at Win, Alt and Shift: the unassigned key, LWin up, then Ctrl+V.
    const auto sequence = paste_key_events(desktop.held_modifiers(ModifierScan::WinAltShift));
    ASSERT_TRUE(desktop.send_key_events(sequence));
    EXPECT_EQ(heard.marked(kInjectedKeyMark, 7),
              (std::vector<KeyEvent>{KeyEvent::key(0xE8, D::Down), KeyEvent::key(0xE8, D::Up),
                                     KeyEvent::key(vk::kLWin, D::Up), KeyEvent::key(vk::kLCtrl, D::Down),
                                     KeyEvent::key(vk::kV, D::Down), KeyEvent::key(vk::kV, D::Up),
                                     KeyEvent::key(vk::kLCtrl, D::Up)}));
    EXPECT_TRUE(desktop.send_key_events({}));
    EXPECT_FALSE(desktop.is_key_down(vk::kLWin));

    // Stopped: nothing more is heard.
    ASSERT_TRUE((*hook)->stop().has_value());
    press(VK_LSHIFT, D::Down);
    press(VK_LSHIFT, D::Up);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard.marked(0, 2).size(), 2u);
}

TEST(WindowsKeys, TheDesktopWatchesKeysUntilTheListenerIsTakenAway) {
    Heard heard;
    Desktop& desktop = system_desktop();
    desktop.watch_keys(heard.listener());
    press(VK_F8, D::Down);
    press(VK_F8, D::Up);
    EXPECT_EQ(heard.marked(0, 2), (std::vector<KeyEvent>{KeyEvent::key(VK_F8, D::Down), KeyEvent::key(VK_F8, D::Up)}));
    desktop.watch_keys({});
    press(VK_F8, D::Down);
    press(VK_F8, D::Up);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard.marked(0, 2).size(), 2u);
}

}  // namespace
}  // namespace velto::platform
