#pragma once
// The screens pack that comes with the program: its index is compiled in (made from the folder
// screens/ when the program is built), its pack file ships in the resource folder.
#include <string_view>

namespace velto::app::local_web {

// The resource name of the pack file, resolved in the program's resource folder.
inline constexpr std::string_view kBuiltInPackResource = "web-export/pack.bin";

// The compiled-in index text.
std::string_view builtin_index_text();

}  // namespace velto::app::local_web
