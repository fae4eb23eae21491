/*
 * Turns an update error into one line: display() puts prefix(kind) before the text, so Disk with
 * "full" gives "disk: full".
 */
#include "core/update/update_error.h"

namespace velto::core::update {

std::string_view UpdateError::prefix(Kind kind) {
    switch (kind) {
        case Kind::Feed: return "update feed: ";
        case Kind::Network: return "network: ";
        case Kind::Signature: return "signature: ";
        case Kind::NotAccepted: return "not accepted: ";
        case Kind::Disk: return "disk: ";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string UpdateError::display() const { return std::string(prefix(kind)) + text; }

}  // namespace velto::core::update
