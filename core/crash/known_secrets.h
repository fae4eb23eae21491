#pragma once
// The secrets this process holds (a session token, a sign-in code, a key hand-over's link and
// values), told to the log's cleaner so that it removes them wherever they appear in a line, even
// with no name or mark beside them: whole, as a piece of 16 bytes or more (the part of a token
// that one line ends with and the next begins with), and inside base64 or base64url of a text
// that holds them (at any of the three places a byte can take in a group of three). Only 64-bit
// fingerprints of each secret's pieces of 12 bytes are kept, never its text; the newest 32
// secrets are kept.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::core::crash {

// Pieces shorter than this are left: a run of 15 characters of a longer secret tells little of
// it, and the fixed start of a token ("dev-session-") is not removed from prose on its own.
inline constexpr std::size_t kShortestRemovedPiece = 16;

// Remembers the secret; a text shorter than kShortestRemovedPiece is ignored, as is one already
// remembered. Thread-safe.
void remember_secret(std::string_view secret);

// The text with every run of remembered secrets' pieces (kShortestRemovedPiece bytes or more)
// replaced by "[removed]"; none when the text holds none. Costs time linear in the text's length
// and allocates nothing when nothing is removed.
std::optional<std::string> remove_remembered_secrets(std::string_view text);

// Forgets every remembered secret (tests).
void forget_remembered_secrets();

}  // namespace velto::core::crash
