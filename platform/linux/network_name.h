#pragma once
// The Linux form's reading of the kernel's routing table (/proc/net/route), apart so that tests can
// give it a table.
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::linux_form {

// "<interface> via <gateway>" of the default route that is up with the lowest metric; none without one.
std::optional<std::string> default_route_name(std::string_view route_table);

}  // namespace velto::platform::linux_form
