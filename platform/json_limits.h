#pragma once
// The one nesting limit of every JSON text the program reads from outside: a page's command
// arguments (app_shell.h) and every strict reading (core/base/strict_json.h). Deeper values are
// refused before anything walks them, so no reader or handler recurses without bound.
#include <cstddef>

namespace velto::platform {

inline constexpr std::size_t kJsonDepthLimit = 128;

}  // namespace velto::platform
