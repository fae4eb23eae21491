/*
 * Turns a link error into the sentence a person reads: fixed texts for most kinds, the carried
 * numbers for the two size errors, and the error's own text for the rest.
 */
#include "platform/recorder_link.h"

#include <fmt/format.h>

namespace velto::platform {

std::string link_error_text(const LinkError& e) {
    switch (e.kind) {
        case LinkErrorKind::BluetoothOff: return "bluetooth is off";
        case LinkErrorKind::NoPermission: return "no permission for bluetooth";
        case LinkErrorKind::NoAdapter: return "no bluetooth on this computer";
        case LinkErrorKind::Timeout: return "the link did not come up in time";
        case LinkErrorKind::Dropped: return "the link dropped";
        case LinkErrorKind::WriteRefused: return "the link refused a write";
        case LinkErrorKind::CommandTooLong:
            return fmt::format(
                "a command of {} bytes does not fit one write of {} bytes: nothing was sent and the link was ended",
                e.len, e.max);
        // With have = 20 the text says 20 bytes per packet, under the 39 needed; the minimum comes
        // from the shared constant, not from the error.
        case LinkErrorKind::PacketTooSmall:
            return fmt::format(
                "the link takes only {} bytes per packet, under the {} the recorder needs: nothing was sent and the "
                "link was ended",
                e.have, kMinRecorderPayload);
        case LinkErrorKind::PairingFailed: return "Windows pairing with the velto did not complete: " + e.text;
        case LinkErrorKind::StalePairing:
        case LinkErrorKind::Other: return e.text;
    }
    // Reached only by a value outside the enumeration, since every kind returns above.
    return e.text;
}

}  // namespace velto::platform
