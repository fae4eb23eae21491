#pragma once
// The codes the person types: the e-mail code (white space dropped, then exactly six ASCII digits)
// and the pieces of an authenticator code or recovery code.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::settings {

std::optional<std::string> six_digits(std::string_view typed);

// The typed text without the white space (Unicode White_Space) at both of its ends.
std::string trim_white_space(std::string_view typed);

// Six ASCII digits once every white-space character and every "-" is taken out; none otherwise.
std::optional<std::string> six_digits_ignoring_hyphens(std::string_view typed);

}  // namespace velto::app::settings
