#pragma once
// The window theme of a webview window, set through the shell: 0 is light, 1 is dark. A window that
// does not exist is left alone and nothing is reported. Runs on any thread; the shell carries the
// change out on its window thread.
#include <string_view>

#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr int kLightTheme = 0;
inline constexpr int kDarkTheme = 1;

void set_webview_switch(platform::App& app, std::string_view label, int theme);

}  // namespace velto::app::ui
