#pragma once
// The interface texts as the build compiles them in (cmake/embed_ui_texts.cmake makes the source
// from app/ui/words/ and app/ui/menu_strings/). Constant data, read from any thread.
//
// The built-in table: one row per key with its English, German, French, Spanish and Dutch texts,
// sorted by key length, then by the key's bytes. The further words tables (one JSON object per
// language, in `kFurtherLanguages` order) and the menu strings tables (in `kMenuLanguages` order)
// are the files' bytes; an empty view stands for a table the build did not find.
#include <array>
#include <cstddef>
#include <string_view>

namespace velto::app::ui::texts_data {

struct BuiltinRow {
    std::string_view key;
    std::string_view en, de, fr, es, nl;
};

inline constexpr std::size_t kFurtherCount = 45;
inline constexpr std::size_t kMenuCount = 50;

inline constexpr std::array<std::string_view, kFurtherCount> kFurtherLanguages{
    "ar", "bg", "bn", "ca", "cs", "da", "el", "et", "fa", "fi", "fil", "gu", "he", "hi", "hr",
    "hu", "id", "it", "ja", "kn", "ko", "lt", "lv", "ml", "mr", "ms",  "nb", "pa", "pl", "pt",
    "ro", "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th", "tr",  "uk", "ur", "vi", "zh"};

inline constexpr std::array<std::string_view, kMenuCount> kMenuLanguages{
    "ar", "bg", "bn", "ca", "cs", "da", "de", "el", "en", "es", "et", "fa", "fi", "fil", "fr", "gu", "he",
    "hi", "hr", "hu", "id", "it", "ja", "kn", "ko", "lt", "lv", "ml", "mr", "ms", "nb",  "nl", "pa", "pl",
    "pt", "ro", "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur",  "vi", "zh"};

extern const BuiltinRow kBuiltinRows[];
extern const std::size_t kBuiltinCount;
extern const std::string_view kWordsTables[kFurtherCount];
extern const std::string_view kMenuTables[kMenuCount];

}  // namespace velto::app::ui::texts_data
