#pragma once
// The fixed labels of the key hand-over. Both PCs of a hand-over must use the same ones, so they
// never change: a PC with other labels computes other digits and cannot open the envelope.
#include <string_view>

namespace velto::core::handover {

// Hashed before the receiving PC's reveal value in the commitment the code carries (24 bytes).
inline constexpr std::string_view kCommitLabel = "velto-handover-commit-v1";
// The start of the message of the six digits (21 bytes).
inline constexpr std::string_view kDigitsLabel = "velto-handover-sas-v1";
// The HKDF info of an entry's key and the start of its associated data (25 bytes).
inline constexpr std::string_view kWrapLabel = "velto-handover-wrap-key-1";

static_assert(kCommitLabel.size() == 24);
static_assert(kDigitsLabel.size() == 21);
static_assert(kWrapLabel.size() == 25);

// The text before every hand-over code.
inline constexpr std::string_view kCodePrefix = "velto-handover:1:";
static_assert(kCodePrefix.size() == 17);

}  // namespace velto::core::handover
