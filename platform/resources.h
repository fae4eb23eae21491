#pragma once
// The files shipped with the program, found by their resource name ("web-export/pack.bin") in the
// program's resource folder (the folder of its file: the installed program's folder, or the build
// folder beside a program run from its build tree).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::platform {

// The path of the named resource when it is a regular file there; a relative name without ".."
// parts only (anything else is refused, never looked up).
std::expected<std::filesystem::path, std::string> resolve_resource(std::string_view name);

}  // namespace velto::platform
