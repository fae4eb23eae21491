#pragma once
// The person's preferred display languages, most preferred first, as locale tags ("de-AT", "en-US").
// On Windows the user's preferred interface languages; on Linux the locale variables (LANGUAGE,
// then LC_ALL, LC_MESSAGES and LANG), without their encoding and modifier. One short system query
// per call; no locks. A list that cannot be read is empty.
#include <string>
#include <vector>

#include "platform/environment.h"

namespace velto::platform {

std::vector<std::string> preferred_ui_languages(const Environment& env = system_environment());

}  // namespace velto::platform
