#pragma once
// The e-mail code the person types: white space dropped, then exactly six ASCII digits.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::settings {

std::optional<std::string> six_digits(std::string_view typed);

}  // namespace velto::app::settings
