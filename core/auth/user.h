#pragma once
// The person a session token belongs to, as the service names them.
#include <optional>
#include <string>

namespace velto::core::auth {

struct User {
    std::string id;  // never empty
    std::optional<std::string> email;
    std::optional<std::string> name;
    bool operator==(const User&) const = default;
};

}  // namespace velto::core::auth
