#include "platform/windows/command_line.h"

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

void append_quoted(std::wstring& out, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        out += arg;
        return;
    }
    out += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out += L'"';
}

}  // namespace

std::expected<std::wstring, std::string> windows_command_line(const std::wstring& program,
                                                              const std::vector<std::string>& args) {
    if (program.find_first_of(std::wstring(L"\"\0", 2)) != std::wstring::npos)
        return std::unexpected(std::string("the program path holds a quote or a null character"));
    std::wstring line = L"\"" + program + L"\"";
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos)
            return std::unexpected(std::string("an argument holds a null character"));
        line += L' ';
        append_quoted(line, to_wide(a));
    }
    return line;
}

}  // namespace velto::platform
