#pragma once
// The development service's web application: a few plain pages and one script, served on the web
// origin (and, for older runs that name the service's own address as the web origin, there too).
// The pages are a notes list (/notes), a note (/recordings/<id>) and the settings (/settings); the
// script reads the notes from the service's API on its own origin with the web session's cookie,
// and calls velto's desktop functions where velto's window provides them.
// Pure text; no locks.
#include <optional>
#include <string>
#include <string_view>

namespace velto::dev_service {

// The page shell for a path of the application, for the signed-in person's name.
std::string web_app_shell(std::string_view path, std::string_view person_name);
// The application's script and style sheet.
std::string_view web_app_script();
std::string_view web_app_style();
// The content security policy of its pages.
std::string_view web_app_policy();

}  // namespace velto::dev_service
