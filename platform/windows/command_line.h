#pragma once
// Building a Windows command line from separate arguments, quoted so that the receiving program's
// standard parsing (CommandLineToArgvW and the C runtime) gives back exactly the same arguments:
// a space, a quote or a run of backslashes in one argument never splits it or starts another.
#include <expected>
#include <string>
#include <vector>

namespace velto::platform {

// The program path (quoted as a whole) followed by the quoted arguments. Refuses a text holding a
// null character, which would cut the command line short, and a quote in the program path.
std::expected<std::wstring, std::string> windows_command_line(const std::wstring& program,
                                                              const std::vector<std::string>& args);

}  // namespace velto::platform
