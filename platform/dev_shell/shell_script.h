#pragma once
// The script every page the dev shell serves loads first (the shell's global object, `window.__VELTO__`),
// and the page of a window that has none yet.
// Pure functions; no locks.
#include <string>
#include <string_view>

namespace velto::platform::dev_shell {

std::string_view shell_page_script();
// The page of a window that has none yet.
std::string_view placeholder_page();
// The page with the shell's script first in its head (loaded from the window's own path), so the
// global object is there before any script of the page runs; with `init_scripts`, the window's
// initialisation scripts after it.
std::string with_shell_script(std::string html, std::string_view window_id, bool init_scripts = false);

}  // namespace velto::platform::dev_shell
