#pragma once
// A page's raw call as the shells carry it in JSON: {"raw": [byte, ...], "headers": {name: text}}.
#include <expected>
#include <string>

#include "platform/app_shell.h"

namespace velto::platform {

// The raw body of such a call; the failure names what is wrong. Header values that are not texts
// are left out.
std::expected<RawBody, std::string> raw_body_of(const Json& call);

}  // namespace velto::platform
