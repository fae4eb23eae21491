#include "platform/file.h"

// What both systems' forms share.
namespace velto::platform {

std::error_code File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = write(bytes);
        if (!n) return n.error();
        if (*n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(*n);
    }
    return {};
}

}  // namespace velto::platform
