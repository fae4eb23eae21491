#pragma once
// The secrets this process holds (a session token, a sign-in code, a key hand-over's link and
// values), told to the log's cleaner so that it removes them wherever they appear in a line, even
// with no name or mark beside them: whole whatever their length, as a piece of 16 bytes or more,
// inside base64 or base64url of a text that holds them (at any of the three places a byte can take
// in a group of three), and split over lines or records: the end of a line that is a secret's start
// and the start of a line that is a secret's end from 8 bytes on, and the part of a secret a record
// goes on with after the records before it (SecretTail). Only 64-bit fingerprints of each secret's
// pieces are kept, never its text; the session's token is kept for as long as it is the session's,
// and the newest 32 other secrets beside it.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::core::crash {

// Pieces inside a line shorter than this are left: a run of 15 characters of a longer secret
// tells little of it, and the fixed start of a token ("dev-session-") is not removed from prose on
// its own.
inline constexpr std::size_t kShortestRemovedPiece = 16;

// At a line's edge a piece is removed from this length on: the end of a line that is the start
// of a remembered secret, the start of a line that is a secret's end. There the piece is matched
// against one place of the secret, not against any of its places as inside a line, and 8 bytes of
// a token's random part (32 bits of hex, 48 of base64) do not end or start an ordinary line by
// chance. Those 8 bytes are counted after a fixed start made of words and marks ("dev-session-",
// "app-"; before a fixed end), and a piece that reads as words (letters in one case or
// capitalised, and the marks between words) stays whatever its length: a secret's fixed parts are
// also prose.
inline constexpr std::size_t kShortestEdgePiece = 8;

// Remembers the secret; a text shorter than kShortestRemovedPiece is ignored, as is one already
// remembered. The newest 32 are kept. Thread-safe: remembers run one at a time, in time and memory
// linear in the secret's length (under 100 bytes a byte), and no thread that logs meanwhile waits
// for one. A caller that takes a secret from outside bounds its length first.
void remember_secret(std::string_view secret);

// Remembers the session's token and keeps it however many secrets come after it, until another
// session's token takes its place (the previous one is then kept as the newest other secret).
void remember_session_secret(std::string_view secret);

// Where a log record's own text starts in a text (after the line's time, level and target, which
// are no edge of it), and how many of its first bytes go on with a secret from the records before
// it (SecretTail::read).
struct RecordStart {
    std::size_t at = 0;
    std::size_t continued = 0;
};

// The text with every run of remembered secrets' pieces (kShortestRemovedPiece bytes or more),
// each edge piece as above (kShortestEdgePiece or more) and the record's continued bytes replaced
// by "[removed]"; none when the text holds none. Costs time linear in the text's length and
// allocates nothing when nothing is removed.
std::optional<std::string> remove_remembered_secrets(std::string_view text, RecordStart record = {});

// The last bytes of the records a log wrote, as they came (before cleaning), so that a record
// that goes on with a secret the record before it ended with loses that part however short it is,
// as long as the two together are kShortestRemovedPiece bytes or more of a secret. Not thread-safe:
// the log reads its records through one tail in the order it writes them.
class SecretTail {
public:
    // How many first bytes of the record go on with a remembered secret from the bytes before it;
    // then keeps the record's last bytes (after those before it when the record is short). Reads
    // only the record's first and last bytes.
    std::size_t read(std::string_view record);

private:
    static constexpr std::size_t kKept = kShortestRemovedPiece - 1;
    std::array<char, kKept> bytes_{};
    std::size_t size_ = 0;
};

// Forgets every remembered secret (tests).
void forget_remembered_secrets();

}  // namespace velto::core::crash
