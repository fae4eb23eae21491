#pragma once
// Setting and clearing an environment variable from a test, on Linux and on Windows.
#include <cstdlib>

namespace velto::test {

inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);  // an empty value removes the variable there
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

}  // namespace velto::test
