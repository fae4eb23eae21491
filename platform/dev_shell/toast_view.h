#pragma once
// A recorded notice as a person would see it: its text lines, its buttons and the link a click on
// the notice itself opens, read back from its document (the three shapes of platform/toast.h).
// Pure; no locks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toast.h"

namespace velto::platform::dev_shell {

struct ToastView {
    std::vector<std::string> lines;
    std::vector<ToastAction> buttons;
    std::optional<std::string> launch;
    bool operator==(const ToastView&) const = default;
};

ToastView read_toast(std::string_view xml);

}  // namespace velto::platform::dev_shell
