#include "platform/environment.h"

#include "platform/windows/wide_text.h"

namespace velto::platform {

// The wide-character environment, so values outside the ANSI code page arrive intact.
std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const std::wstring key = to_wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return to_utf8(value);
        }
        value.resize(n);  // n counts the terminating null when the buffer was too small
    }
}

const Environment& system_environment() {
    // Never destroyed: tasks still running while the process ends may use it.
    static const auto* env = new SystemEnvironment();
    return *env;
}

}  // namespace velto::platform
