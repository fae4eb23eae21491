#pragma once
// The limits of every JSON text the program reads from outside: a page's messages (its command
// arguments and events, app_shell.h), service and bridge answers, the offline copies read back, and
// every strict reading (core/base/strict_json.h). Deeper or larger texts are refused before anything
// parses, copies or walks them, so no reader or handler recurses or allocates without bound.
// Pure functions; no locks.
#include <cstddef>
#include <string_view>

namespace velto::platform {

inline constexpr std::size_t kJsonDepthLimit = 128;

// The largest message a page may send to the program in one piece (its command's arguments, an
// event with its payload, a raw body): 64 MiB.
inline constexpr std::size_t kPageMessageByteLimit = 64u * 1024u * 1024u;

// Whether the arrays and objects of the text nest no deeper than `limit`, counted on the raw text
// with the contents of strings skipped. Any text passes that holds no more than `limit` unclosed
// "[" and "{" at any point; a JSON value that passes nests no deeper than `limit` when parsed.
bool json_nesting_within(std::string_view text, std::size_t limit = kJsonDepthLimit);
// The same for a UTF-16 text (as a webview hands it over, before it is converted).
bool json_nesting_within(std::wstring_view text, std::size_t limit = kJsonDepthLimit);

// A page's message as every shell checks it before any parse or copy: at most
// kPageMessageByteLimit bytes, then nested no deeper than kJsonDepthLimit.
bool page_message_within_limits(std::string_view text);

}  // namespace velto::platform
