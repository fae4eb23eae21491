#include "platform/link_schemes.h"

namespace velto::platform {

bool is_registrable_scheme(std::string_view scheme) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (scheme.empty() || scheme.size() > 64 || !letter(scheme[0])) return false;
    for (char c : scheme)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace velto::platform
