#pragma once
// The screens window's handlers: the local origin's navigation rule decides (a page it keeps marks
// the page changed); new windows never open; only questions of kind 0 are answered yes.
#include <string_view>

#include <boost/url/url_view.hpp>

#include "platform/app_shell.h"

namespace velto::app::local_web {

bool on_local_window_navigation(platform::App& app, boost::urls::url_view web, std::string_view target);
void on_local_window_new_window(platform::App& app, boost::urls::url_view web, std::string_view target);
int local_window_question(int kind);
// Those handlers and the downloads', for the builder of the screens window.
platform::WebWindowHandlers local_window_handlers(boost::urls::url_view web);

}  // namespace velto::app::local_web
