#include "platform/hot_key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velto::platform {
namespace {

using namespace std::chrono_literals;
namespace mod = hot_key_mod;

// Ctrl+Alt+Shift+F9: unlikely to be held by anything else in the test prefix.
constexpr HotKeyCombo kCombo{mod::kControl | mod::kAlt | mod::kShift, VK_F9};

void send_combo() {
    const WORD keys[] = {VK_LCONTROL, VK_LMENU, VK_LSHIFT, VK_F9};
    std::vector<INPUT> inputs;
    const auto add = [&](WORD key, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD k : keys) add(k, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) add(*it, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(WindowsHotKey, RegistersOnItsOwnThreadAndRefusesATakenKey) {
    std::atomic<int> fired = 0;
    std::atomic<DWORD> callback_thread = 0;
    auto key = register_hot_key(kCombo, [&] {
        callback_thread = GetCurrentThreadId();
        ++fired;
    });
    ASSERT_TRUE(key.has_value()) << key.error();

    // The same key a second time is refused with the system's text, and no thread stays behind.
    auto again = register_hot_key(kCombo, [] {});
    ASSERT_FALSE(again.has_value());
    EXPECT_FALSE(again.error().empty());

    // An injected press reaches the callback on the hot key's thread (when the system delivers hot
    // keys for injected input; wine's server does).
    send_combo();
    for (int i = 0; i < 100 && fired == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fired, 1);
    EXPECT_NE(callback_thread, GetCurrentThreadId());

    // Stopped: the thread ends, the key is free again, and a second stop does nothing.
    EXPECT_TRUE((*key)->stop().has_value());
    EXPECT_TRUE((*key)->stop().has_value());
    send_combo();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired, 1);
    auto later = register_hot_key(kCombo, [] {});
    EXPECT_TRUE(later.has_value()) << later.error();
}

}  // namespace
}  // namespace velto::platform
