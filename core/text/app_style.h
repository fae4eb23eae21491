#pragma once
// The style of dictated text for the kind of application it is pasted into: sentence capitals
// everywhere; in e-mail formal word forms and a final full stop; in chat no full stop after a
// single sentence. A greeting line and a sign-off are kept apart from the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::core::text {

enum class AppKind : std::uint8_t { Messenger = 0, WorkChat = 1, Email = 2, Other = 3 };
enum class TextStyle : std::uint8_t { Email = 0, Other = 1, Chat = 2 };

AppKind app_kind(std::optional<std::string_view> exe);

// Whether e-mail text takes the formal word forms (the standard and strong clean-up levels do).
enum class WordForms : bool { AsSpoken, Formal };

std::string apply_app_style(std::string_view text, TextStyle style, std::optional<std::string_view> language,
                            WordForms forms);
std::string style_body(std::string_view text, TextStyle style, std::optional<std::string_view> language,
                       WordForms forms);
std::size_t sentence_count(std::string_view text);
std::string drop_final_period(std::string_view text);
// Whether the full stop at character index `pos` of `chars` ends an abbreviation or a number.
bool is_abbreviation_dot(std::u32string_view chars, std::size_t pos);
std::string signoff_separator(std::string_view signoff, std::string_view text);

}  // namespace velto::core::text
