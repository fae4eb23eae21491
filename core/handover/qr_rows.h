#pragma once
// The QR code of a hand-over code, as the page draws it: the smallest QR version that holds the text
// at error-correction level M, the level raised within that version as far as the text still fits,
// the mask chosen by the encoder; N rows of N characters, "1" a dark module, "0" a light one, from
// the top, without the quiet zone. None for an empty text or one too long for any QR code.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::handover {

std::optional<std::vector<std::string>> qr_rows(std::string_view text);

}  // namespace velto::core::handover
