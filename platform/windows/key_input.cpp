#include "platform/windows/key_input.h"

namespace velto::platform {
namespace {

bool is_extended(std::uint16_t key) {
    return key == vk::kLWin || key == vk::kRWin || key == vk::kRCtrl || key == vk::kRAlt;
}

}  // namespace

std::vector<INPUT> input_records(std::span<const KeyEvent> events) {
    std::vector<INPUT> records;
    records.reserve(events.size());
    for (const KeyEvent& e : events) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        const DWORD up = e.direction == KeyEvent::Direction::Up ? KEYEVENTF_KEYUP : 0;
        if (e.kind == KeyEvent::Kind::VirtualKey) {
            input.ki.wVk = e.code;
            input.ki.wScan = e.code == vk::kUnassigned ? 0 : static_cast<WORD>(MapVirtualKeyW(e.code, MAPVK_VK_TO_VSC));
            input.ki.dwFlags = up | (is_extended(e.code) ? KEYEVENTF_EXTENDEDKEY : 0);
        } else {
            input.ki.wVk = 0;
            input.ki.wScan = e.code;
            input.ki.dwFlags = KEYEVENTF_UNICODE | up;
        }
        input.ki.time = 0;
        input.ki.dwExtraInfo = static_cast<ULONG_PTR>(kInjectedKeyMark);
        records.push_back(input);
    }
    return records;
}

bool send_input_records(std::span<const KeyEvent> events) {
    if (events.empty()) return true;
    std::vector<INPUT> records = input_records(events);
    const UINT sent = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
    return sent == records.size();
}

}  // namespace velto::platform
