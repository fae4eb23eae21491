#pragma once
// The reading of the extended session information behind session_locked and session_disconnected,
// apart from the query so the rules can be checked with made-up answers.
#include <cstddef>
#include <span>

namespace velto::platform::detail {

// Locked only for an answer of the full level-1 size (232 bytes or more) whose level is 1 and whose
// session flags say locked (0).
bool answer_says_locked(std::span<const std::byte> answer);
// Disconnected for an answer of that size whose level is 1 and whose session state is disconnected.
bool answer_says_disconnected(std::span<const std::byte> answer);

}  // namespace velto::platform::detail
