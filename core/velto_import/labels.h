#pragma once
// The fixed label of the import's own derivation, kept here once: the owner tag that names a
// person's import folder is SHA-256 of this label and the user id. It never changes, as it names
// folders already on disk.
#include <string_view>

namespace velto::core::velto_import {

inline constexpr std::string_view kOwnerTagLabel = "velto-import-owner|";
static_assert(kOwnerTagLabel.size() == 19);

// The associated data of a person's kept copies begins with this label (20 characters and a zero
// byte), followed by the user id: it keeps the copies apart from every other sealed store.
inline constexpr std::string_view kImportAudioLabel{"velto-import-audio-1\0", 21};
static_assert(kImportAudioLabel.size() == 21);

}  // namespace velto::core::velto_import
