#pragma once
// The placeholders the packer writes into pages and the server replaces with a fresh nonce for each
// response.
#include <string_view>

namespace velto::app::pages {

inline constexpr std::string_view kStyleNoncePlaceholder = "{{velto-style-nonce}}";
inline constexpr std::string_view kScriptNoncePlaceholder = "{{velto-script-nonce}}";

}  // namespace velto::app::pages
