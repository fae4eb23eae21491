/*
 * Turns text into a square QR code as strings of '1' and '0', one per row, using libqrencode.
 */
#include "core/handover/qr_rows.h"

#include <qrencode.h>

#include <memory>

namespace velto::core::handover {

namespace {

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCode = std::unique_ptr<QRcode, QrFree>;

QrCode qr_encode(const std::string& text, int version, QRecLevel level) {
    return QrCode(QRcode_encodeString8bit(text.c_str(), version, level));
}

}  // namespace

std::optional<std::vector<std::string>> qr_rows(std::string_view text) {
    // The encoder takes a C string, so a zero byte would silently cut the text short.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string owned(text);
    // Version 0 lets the library pick the smallest size that fits.
    QrCode code = qr_encode(owned, 0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    // A higher level in the same version, when the text still fits there.
    for (QRecLevel level : {QR_ECLEVEL_H, QR_ECLEVEL_Q}) {
        // The library may move to a larger version to fit, hence the comparison. H is tried first;
        // if neither fits, M stays.
        QrCode higher = qr_encode(owned, code->version, level);
        if (higher && higher->version == code->version) {
            code = std::move(higher);
            break;
        }
    }
    std::vector<std::string> rows(static_cast<std::size_t>(code->width));
    for (int y = 0; y < code->width; ++y) {
        rows[y].reserve(static_cast<std::size_t>(code->width));
        // Only the lowest bit is the module's colour. Modules lie row by row: at width 21, x 3 and
        // y 2 is index 45.
        for (int x = 0; x < code->width; ++x) rows[y].push_back((code->data[y * code->width + x] & 1) ? '1' : '0');
    }
    return rows;
}

}  // namespace velto::core::handover
