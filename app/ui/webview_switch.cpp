#include "app/ui/webview_switch.h"

namespace velto::app::ui {

void set_webview_switch(platform::App& app, std::string_view label, int theme) {
    (void)app.set_window_theme(
        label, theme == kDarkTheme ? platform::App::WindowTheme::Dark : platform::App::WindowTheme::Light);
}

}  // namespace velto::app::ui
